#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

namespace quarn::bench {

// The flooded server in a process of its own (this program again, run with `--serve`), so that
// its memory and descriptors can be read alone and every scenario starts from a fresh process.
class ServerProcess {
public:
    // Starts `program --serve on|off PLACES` with HOME at `home` (where its connection log goes)
    // and waits until it listens. `places` 0: its room is sized to its descriptors. Throws
    // std::runtime_error when it does not.
    ServerProcess(const std::string& program, bool extendedOn, const std::filesystem::path& home,
                  std::size_t places = 0);
    ~ServerProcess();

    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    pid_t pid() const { return pid_; }
    std::uint16_t port() const { return port_; }
    // The places its room has for unadmitted peers.
    std::size_t places() const { return places_; }

    // Resident memory now and its high-water mark, in bytes; -1 once the process has ended.
    long residentBytes() const;
    long peakBytes() const;
    int openDescriptors() const;

    // Ends the server and returns the figures it reported on the way out, by name.
    std::map<std::string, long> stop();

private:
    pid_t pid_ = -1;
    int toServer_ = -1;
    std::FILE* fromServer_ = nullptr;
    std::uint16_t port_ = 0;
    std::size_t places_ = 0;
};

}  // namespace quarn::bench
