#pragma once

#include "platform/SerialPorts.hpp"

namespace quarn {

// Serial devices through POSIX directory listing, open/read/write/close and termios. The same
// calls serve every Unix desktop, so the desktop backends and the simulated desktop (whose
// devices are pseudo-terminals in a test's own folder) share this one implementation; only the
// folder and the device names differ by platform.
class PosixSerialPorts final : public SerialPorts {
public:
    std::vector<std::string> entryNames(const std::string& folder) override;
    int open(const std::string& path, int bitsPerSecond) override;
    Io read(int fd, std::span<std::uint8_t> into) override;
    Io write(int fd, std::span<const std::uint8_t> bytes) override;
    void close(int fd) override;
};

}  // namespace quarn
