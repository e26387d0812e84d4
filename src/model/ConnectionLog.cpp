#include "model/ConnectionLog.hpp"

#include "base/ThreadQueue.hpp"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

namespace quarn::ConnectionLog {

namespace {

constexpr const char* kQueueLabel = "jp.kalveno.quarn.connection-log";
constexpr const char* kThreadName = "quarn.log";
// A file over this size is cut to its last kKeptBytes before the next line.
constexpr std::uintmax_t kCutAboveBytes = 256'000;
constexpr std::size_t kKeptBytes = 128'000;

// Never destroyed: lines may still be written while the process exits.
ThreadQueue& queue()
{
    static ThreadQueue& q = *new ThreadQueue(kQueueLabel, kThreadName);
    return q;
}

// Where lines go, none until the program names the file; used on the log's queue only, so it
// needs no lock.
std::optional<std::filesystem::path>& destination()
{
    static auto& file = *new std::optional<std::filesystem::path>;
    return file;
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
    if (!destination()) return;
    const std::filesystem::path& file = *destination();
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
    queue().async([file = std::move(file)] { destination() = file; });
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
