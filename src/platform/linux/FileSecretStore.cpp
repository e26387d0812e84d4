#include "platform/linux/FileSecretStore.hpp"

#include "base/RegularFile.hpp"
#include "platform/linux/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace quarn::linux_desktop {

namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kItemMode = 0600;
// Items are small keys; anything larger is not ours and is not read.
constexpr off_t kMaxItemBytes = 64 * 1024;

std::string escaped(const std::string& part)
{
    std::string out;
    for (unsigned char c : part) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == '_' || c == '-';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string errorText(int error)
{
    return std::system_category().message(error);
}

// Creates the folder (and its parents) and makes sure only this user can enter it. Answers why
// it cannot be used, or nothing.
std::optional<std::string> prepareFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return error.message();
    struct stat info;
    if (::lstat(folder.c_str(), &info) != 0) return errorText(errno);
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return errorText(EPERM);
    if ((info.st_mode & 0777) != kFolderMode && ::chmod(folder.c_str(), kFolderMode) != 0) return errorText(errno);
    return std::nullopt;
}

}  // namespace

FileSecretStore::FileSecretStore(std::filesystem::path folder) : folder_(std::move(folder))
{}

std::filesystem::path FileSecretStore::standardFolder()
{
    std::filesystem::path base;
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home ? home : "/") / ".local" / "share";
    }
    return base / "jp.kalveno.quarn" / "secrets";
}

std::filesystem::path FileSecretStore::itemPath(const std::string& service, const std::string& account) const
{
    // "@" is escaped inside the parts, so it separates them unambiguously; a leading "." cannot occur
    // because every name starts with the escaped service followed by "@".
    return folder_ / ("item-" + escaped(service) + "@" + escaped(account));
}

std::string FileSecretStore::location(const std::string& service, const std::string& account) const
{
    return itemPath(service, account).string();
}

std::optional<Bytes> FileSecretStore::find(const std::string& service, const std::string& account)
{
    std::lock_guard lock(mutex_);
    RegularFile::Opened opened = RegularFile::open(itemPath(service, account), O_RDONLY, 0, RegularFile::Links::refuse);
    if (!opened.fd || opened.size > kMaxItemBytes) return std::nullopt;
    Bytes data(static_cast<std::size_t>(opened.size));
    std::size_t got = 0;
    while (got < data.size()) {
        ssize_t n = ::read(opened.fd.get(), data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return data;
}

SecretStore::AddResult FileSecretStore::add(const std::string& service, const std::string& account, const Bytes& data)
{
    std::lock_guard lock(mutex_);
    if (std::optional<std::string> unusable = prepareFolder(folder_)) return {AddStatus::failure, *unusable};
    const std::filesystem::path item = itemPath(service, account);
    // A run killed while it added this item left the secret in a temporary file: gone before
    // it is written again.
    AtomicFile::removeStaleTemporaries(item);
    std::string_view content(reinterpret_cast<const char*>(data.data()), data.size());
    switch (AtomicFile::create(item, content, kItemMode)) {
    case AtomicFile::CreateResult::created: return {AddStatus::success, {}};
    case AtomicFile::CreateResult::exists: return {AddStatus::duplicate, {}};
    case AtomicFile::CreateResult::failed: return {AddStatus::failure, errorText(errno)};
    }
    return {AddStatus::failure, {}};
}

}  // namespace quarn::linux_desktop
