#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quarn {

// USB serial devices: finding them in a device folder and raw, non-blocking I/O on them.
//
// Contract: the methods are called from the main thread only. Descriptors answered by `open`
// are plain file descriptors, so the caller may watch them with `MainQueue::watchReadable`; the
// caller owns each one until it hands it to `close`. Nothing here blocks, logs or reports to
// the user.
class SerialPorts {
public:
    // The outcome of one read or write.
    struct Io {
        enum class Outcome {
            transferred,  // `count` bytes were read or written (a write may be short)
            endOfFile,    // read only: the device went away
            wouldBlock,   // nothing can be transferred now (EAGAIN)
            failed,       // any other error
        };
        Outcome outcome = Outcome::failed;
        std::size_t count = 0;
    };

    virtual ~SerialPorts() = default;

    // The entry names of `folder` (no paths), in no particular order; empty when the folder
    // cannot be listed.
    virtual std::vector<std::string> entryNames(const std::string& folder) = 0;

    // Opens the device at `path` for reading and writing, non-blocking and without making it
    // the controlling terminal, then sets the line raw at `bitsPerSecond` with the receiver on
    // and the modem control lines ignored, at once. Whether the line settings took is not
    // examined. Answers the descriptor, or -1 when the device cannot be opened.
    virtual int open(const std::string& path, int bitsPerSecond) = 0;

    // One non-blocking read of at most `into.size()` bytes.
    virtual Io read(int fd, std::span<std::uint8_t> into) = 0;

    // One non-blocking write; a short write is reported as such and not completed.
    virtual Io write(int fd, std::span<const std::uint8_t> bytes) = 0;

    virtual void close(int fd) = 0;
};

}  // namespace quarn
