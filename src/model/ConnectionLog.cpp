#include "model/ConnectionLog.hpp"

#include "base/ThreadQueue.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

namespace quarn::ConnectionLog {

namespace {

constexpr const char* kQueueLabel = "jp.kalveno.quarn.connection-log";
constexpr const char* kThreadName = "quarn.log";
constexpr const char* kFolder = "Library/Logs/KALVENO Quarn";
constexpr const char* kFileName = "connection.log";
// A file over this size is cut to its last kKeptBytes before the next line.
constexpr std::uintmax_t kCutAboveBytes = 256'000;
constexpr std::size_t kKeptBytes = 128'000;

// Never destroyed: lines may still be written while the process exits.
ThreadQueue& queue()
{
    static ThreadQueue& q = *new ThreadQueue(kQueueLabel, kThreadName);
    return q;
}

// Where lines go; used on the log's queue only, so it needs no lock.
struct Destination {
    bool lookedUp = false;
    std::optional<std::filesystem::path> file;  // none: lines are dropped
};

Destination& destination()
{
    static Destination& d = *new Destination;
    return d;
}

// The file under HOME. A relative or missing HOME would put the log under whatever folder the
// program was started in, so there is then no log, and the user is told once.
std::optional<std::filesystem::path> standardFile()
{
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        std::fprintf(stderr, "quarn: HOME is not set to an absolute folder, so the connection log is not written\n");
        return std::nullopt;
    }
    return std::filesystem::path(home) / kFolder / kFileName;
}

std::mutex& listenerMutex()
{
    static std::mutex m;
    return m;
}

std::function<void(const std::string&)>& listener()
{
    static std::function<void(const std::string&)> l;
    return l;
}

std::string timestampNow()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

void cutIfTooLarge(const std::filesystem::path& file)
{
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size <= kCutAboveBytes) return;
    std::string content;
    {
        std::ifstream in(file, std::ios::binary);
        if (!in) return;
        content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return;
    }
    if (content.size() > kKeptBytes) content.erase(0, content.size() - kKeptBytes);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

void append(const std::string& line)
{
    Destination& d = destination();
    if (!d.lookedUp) {
        d.file = standardFile();
        d.lookedUp = true;
    }
    if (!d.file) return;
    const std::filesystem::path& file = *d.file;
    cutIfTooLarge(file);
    // Append to an existing file; when it cannot be opened (usually: it does not exist yet),
    // the line becomes the whole new file, in a folder made for it if need be.
    {
        std::ofstream out(file, std::ios::binary | std::ios::in | std::ios::out | std::ios::ate);
        if (out) {
            out.write(line.data(), static_cast<std::streamsize>(line.size()));
            return;
        }
    }
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    std::ofstream fresh(file, std::ios::binary | std::ios::trunc);
    if (fresh) fresh.write(line.data(), static_cast<std::streamsize>(line.size()));
}

}  // namespace

void note(const std::string& message)
{
    std::string line = timestampNow() + "  " + message + "\n";
    {
        std::lock_guard lock(listenerMutex());
        if (listener()) listener()(message);
    }
    queue().async([line = std::move(line)] { append(line); });
}

void setFile(std::optional<std::filesystem::path> file)
{
    queue().async([file = std::move(file)] {
        destination() = Destination{file.has_value(), file};
    });
}

void flush()
{
    queue().drain();
}

void setListener(std::function<void(const std::string&)> l)
{
    std::lock_guard lock(listenerMutex());
    listener() = std::move(l);
}

}  // namespace quarn::ConnectionLog
