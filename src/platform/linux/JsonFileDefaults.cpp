#include "platform/linux/JsonFileDefaults.hpp"

#include "base/RegularFile.hpp"
#include "base/ThreadQueue.hpp"
#include "platform/linux/AtomicFile.hpp"
#include "platform/linux/XdgFolders.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

namespace quarn::linux_desktop {

namespace {

constexpr const char* kWriteQueueLabel = "jp.kalveno.quarn.defaults";
constexpr const char* kWriteThreadName = "quarn.defaults";
constexpr mode_t kFileMode = 0600;

std::shared_ptr<SerialQueue> orOwnQueue(std::shared_ptr<SerialQueue> queue)
{
    return queue ? std::move(queue) : std::make_shared<ThreadQueue>(kWriteQueueLabel, kWriteThreadName);
}

// What reading the file found.
struct FileRead {
    enum class Outcome { missing, read, unreadable } outcome;
    std::string text;
};

// Reads `file` only when it is a regular file of at most `maxBytes`. Opened without blocking, so
// that a FIFO in its place never holds the caller, and measured on the open descriptor, so that
// what is measured is what is read.
FileRead readSmallRegularFile(const std::filesystem::path& file, std::size_t maxBytes)
{
    // A link is followed: a settings file may well be kept elsewhere and linked in.
    RegularFile::Opened opened = RegularFile::open(file, O_RDONLY, 0, RegularFile::Links::follow);
    if (opened.refusal == RegularFile::Opened::Refusal::cannotOpen &&
        (opened.error == ENOENT || opened.error == ENOTDIR)) {
        return {FileRead::Outcome::missing, {}};
    }
    if (!opened.fd || static_cast<std::uintmax_t>(opened.size) > maxBytes) return {FileRead::Outcome::unreadable, {}};
    const UniqueFd& fd = opened.fd;
    // Read to the end, still bounded: a file that grew past the bound since it was measured is refused.
    std::string text;
    char chunk[64 * 1024];
    while (true) {
        ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {FileRead::Outcome::unreadable, {}};
        if (n == 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
        if (text.size() > maxBytes) return {FileRead::Outcome::unreadable, {}};
    }
    return {FileRead::Outcome::read, std::move(text)};
}

}  // namespace

JsonFileDefaults::JsonFileDefaults(std::filesystem::path file, std::shared_ptr<SerialQueue> writeQueue,
                                   SaveFailed saveFailed)
    : file_(std::move(file)),
      saveFailed_(std::move(saveFailed)),
      writes_(orOwnQueue(std::move(writeQueue)), kWriteIntervalSeconds, [this] { save(); })
{
    load();
}

std::filesystem::path JsonFileDefaults::standardPath(const std::string& domain)
{
    return XdgFolders::configHome() / domain / "defaults.json";
}

void JsonFileDefaults::load()
{
    AtomicFile::removeStaleTemporaries(file_);
    FileRead file = readSmallRegularFile(file_, kMaxFileBytes);
    if (file.outcome == FileRead::Outcome::missing) return;
    std::optional<DefaultsDocument> document;
    if (file.outcome == FileRead::Outcome::read) document = DefaultsDocument::parse(file.text);
    // There, but not ours to read: keep it aside rather than overwrite it with the next write.
    if (!document) {
        moveAside();
        return;
    }
    document_ = std::move(*document);
}

void JsonFileDefaults::moveAside()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::filesystem::path aside = file_;
    aside += std::string(".corrupt-") + stamp;
    std::error_code error;
    for (int n = 1; std::filesystem::exists(std::filesystem::symlink_status(aside, error)); ++n) {
        aside = file_;
        aside += std::string(".corrupt-") + stamp + "-" + std::to_string(n);
    }
    std::filesystem::rename(file_, aside, error);
    if (!error) movedAsideTo_ = aside;
}

void JsonFileDefaults::save()
{
    std::string text;
    {
        std::lock_guard lock(documentMutex_);
        text = document_.text();
    }
    // The next start would refuse it and set the whole store aside; the last file that fits stays.
    int failure = EFBIG;
    if (text.size() <= kMaxFileBytes) failure = AtomicFile::write(file_, text, kFileMode) ? 0 : errno;
    if (failure == 0) {
        toldFailure_.reset();
        return;
    }
    if (toldFailure_ == failure) return;
    toldFailure_ = failure;
    if (saveFailed_) saveFailed_(file_, std::system_category().message(failure));
}

void JsonFileDefaults::flush()
{
    writes_.flush();
}

std::optional<DefaultsValue> JsonFileDefaults::storedObject(const std::string& key)
{
    std::lock_guard lock(documentMutex_);
    return document_.value(key);
}

void JsonFileDefaults::store(const std::string& key, const DefaultsValue& value)
{
    bool changed;
    {
        std::lock_guard lock(documentMutex_);
        changed = document_.set(key, value);
    }
    if (changed) writes_.request();
}

void JsonFileDefaults::erase(const std::string& key)
{
    bool changed;
    {
        std::lock_guard lock(documentMutex_);
        changed = document_.remove(key);
    }
    if (changed) writes_.request();
}

}  // namespace quarn::linux_desktop
