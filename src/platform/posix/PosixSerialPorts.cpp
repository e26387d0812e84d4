/*
 * Opens serial devices as raw, non-blocking file descriptors and folds each result of read and
 * write into one outcome. The class keeps no state, so the caller owns the descriptor from open
 * until it passes it to close.
 */
#include "platform/posix/PosixSerialPorts.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace quarn {

namespace {

// termios takes line speeds as symbolic constants; these are the rates a USB serial device
// is opened at in practice.
bool speedConstant(int bitsPerSecond, speed_t& speed)
{
    // A rate outside this table is refused, so open gives -1 without touching the device.
    switch (bitsPerSecond) {
    case 9600: speed = B9600; return true;
    case 19200: speed = B19200; return true;
    case 38400: speed = B38400; return true;
    case 57600: speed = B57600; return true;
    case 115200: speed = B115200; return true;
    case 230400: speed = B230400; return true;
    default: return false;
    }
}

// Zero bytes mean end of file for a read but a transfer of 0 bytes for a write. errno must still
// be that of the call that gave n, so nothing may run in between.
SerialPorts::Io ioResult(ssize_t n, bool reading)
{
    using Outcome = SerialPorts::Io::Outcome;
    if (n > 0 || (n == 0 && !reading)) return {Outcome::transferred, static_cast<std::size_t>(n)};
    if (n == 0) return {Outcome::endOfFile, 0};
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {Outcome::wouldBlock, 0};
    return {Outcome::failed, 0};
}

}  // namespace

std::vector<std::string> PosixSerialPorts::entryNames(const std::string& folder)
{
    // A folder that can't be opened gives the same empty list as an empty one.
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
    }
    ::closedir(dir);
    return names;
}

int PosixSerialPorts::open(const std::string& path, int bitsPerSecond)
{
    speed_t speed;
    if (!speedConstant(bitsPerSecond, speed)) return -1;
    // O_NONBLOCK turns a read with no data into wouldBlock instead of a wait; O_NOCTTY keeps the
    // device from becoming the process's controlling terminal.
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    termios attributes{};
    ::tcgetattr(fd, &attributes);
    ::cfmakeraw(&attributes);
    ::cfsetspeed(&attributes, speed);
    // CREAD turns the receiver on and CLOCAL ignores the modem control lines.
    attributes.c_cflag |= CREAD | CLOCAL;
    ::tcsetattr(fd, TCSANOW, &attributes);
    return fd;
}

SerialPorts::Io PosixSerialPorts::read(int fd, std::span<std::uint8_t> into)
{
    return ioResult(::read(fd, into.data(), into.size()), true);
}

SerialPorts::Io PosixSerialPorts::write(int fd, std::span<const std::uint8_t> bytes)
{
    return ioResult(::write(fd, bytes.data(), bytes.size()), false);
}

void PosixSerialPorts::close(int fd)
{
    ::close(fd);
}

}  // namespace quarn
