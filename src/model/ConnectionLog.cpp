#include "model/ConnectionLog.hpp"

#include "base/RegularFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace quarn {

namespace {

// A file over this size is cut to its last whole lines within kKeptBytes before the next line.
constexpr off_t kCutAboveBytes = 256'000;
constexpr std::size_t kKeptBytes = 128'000;
// As a stream would make it: the user's umask decides.
constexpr mode_t kFileMode = 0666;

std::string timestampNow()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Keeps the file's last whole lines within kKeptBytes: read only that tail (and the byte before
// it, which tells whether the tail begins a line), so a huge file costs no more than a small one.
// A failure to read skips the cut.
void cutIfTooLarge(int fd, off_t size)
{
    if (size <= kCutAboveBytes) return;
    std::string tail(kKeptBytes + 1, '\0');
    const off_t start = size - static_cast<off_t>(tail.size());
    std::size_t got = 0;
    while (got < tail.size()) {
        ssize_t n = ::pread(fd, tail.data() + got, tail.size() - got, start + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        got += static_cast<std::size_t>(n);
    }
    const std::size_t lineEnd = tail.find('\n');
    const std::string_view kept =
        lineEnd == std::string::npos ? std::string_view() : std::string_view(tail).substr(lineEnd + 1);
    // Appending, the descriptor writes at the new end: the start.
    if (::ftruncate(fd, 0) == 0) writeAll(fd, kept);
}

}  // namespace

ConnectionLog::ConnectionLog() : queue_(kQueueLabel, kThreadName)
{}

ConnectionLog::~ConnectionLog()
{
    queue_.drain();
}

void ConnectionLog::tell(Failure::Kind kind, int error)
{
    const std::pair<Failure::Kind, int> cause{kind, error};
    if (toldCause_ == cause) return;
    toldCause_ = cause;
    if (failureHandler_) {
        failureHandler_({*file_, kind, error == 0 ? std::string() : std::system_category().message(error)});
    }
}

void ConnectionLog::append(const std::string& line)
{
    if (!file_) return;
    const std::filesystem::path& file = *file_;
    using Refusal = RegularFile::Opened::Refusal;
    constexpr int kFlags = O_RDWR | O_APPEND | O_CREAT;
    RegularFile::Opened opened = RegularFile::open(file, kFlags, kFileMode, RegularFile::Links::refuse);
    if (opened.refusal == Refusal::cannotOpen && opened.error == ENOENT) {
        std::error_code ignored;
        std::filesystem::create_directories(file.parent_path(), ignored);
        opened = RegularFile::open(file, kFlags, kFileMode, RegularFile::Links::refuse);
    }
    switch (opened.refusal) {
    case Refusal::none: break;
    case Refusal::symbolicLink: tell(Failure::Kind::symbolicLink, 0); return;
    case Refusal::notRegularFile: tell(Failure::Kind::notRegularFile, 0); return;
    case Refusal::cannotOpen: tell(Failure::Kind::cannotOpen, opened.error); return;
    }
    cutIfTooLarge(opened.fd.get(), opened.size);
    if (!writeAll(opened.fd.get(), line)) {
        tell(Failure::Kind::cannotWrite, errno);
        return;
    }
    toldCause_.reset();
}

void ConnectionLog::note(const std::string& message)
{
    std::string line = timestampNow() + "  " + message + "\n";
    {
        std::lock_guard lock(listenerMutex_);
        if (listener_) listener_(message);
    }
    queue_.async([this, line = std::move(line)] { append(line); });
}

void ConnectionLog::setFile(std::optional<std::filesystem::path> file)
{
    queue_.async([this, file = std::move(file)] {
        file_ = file;
        toldCause_.reset();
    });
}

void ConnectionLog::setFailureHandler(std::function<void(const Failure&)> handler)
{
    queue_.async([this, handler = std::move(handler)] { failureHandler_ = handler; });
}

void ConnectionLog::flush()
{
    queue_.drain();
}

void ConnectionLog::setListener(std::function<void(const std::string&)> listener)
{
    std::lock_guard lock(listenerMutex_);
    listener_ = std::move(listener);
}

}  // namespace quarn
