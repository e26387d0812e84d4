/*
 * Both entry points prepare a locked, synced temporary file in the target's own folder and then
 * give it the final name. They share writeTemporary and differ in the last step: rename replaces
 * whatever has the name, while link refuses when the name is taken. Failures travel back through
 * errno, so it is saved around cleanup calls. The sweep for leftovers relies on the lock that a
 * writer keeps through its Temporary object.
 */
#include "platform/linux/AtomicFile.hpp"

#include "base/UniqueFd.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace quarn::linux_desktop::AtomicFile {

namespace {

// A single write may take fewer bytes than asked: of 10 bytes the first call may take 4, leaving p
// 4 further on and left at 6. Empty content succeeds without any call.
bool writeAll(int fd, std::string_view content)
{
    const char* p = content.data();
    std::size_t left = content.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// The file's own fsync covers its content but not its directory entry, so the new name needs this
// second sync to survive a crash.
void syncFolder(const std::filesystem::path& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

constexpr std::string_view kTemporaryInfix = ".tmp-";
// The length of mkstemp's random part.
constexpr std::size_t kTemporarySuffixLength = 6;

// A temporary file beside `file`, written and synced, held locked until it has its final name.
struct Temporary {
    std::string name;
    UniqueFd fd;
};

// Writes `content` to a new temporary file beside `file`; no name on failure.
Temporary writeTemporary(const std::filesystem::path& file, std::string_view content, mode_t mode)
{
    // The temporary shares the target's folder because rename and link cannot cross file systems.
    // mkostemp replaces the X's in place, so pattern then holds the real name.
    std::string pattern = file.string() + std::string(kTemporaryInfix) + std::string(kTemporarySuffixLength, 'X');
    // Not inherited: a child holding it would also hold its lock.
    UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (!fd) return {};
    // fchmod sets the mode exactly, since mkostemp creates the file as 0600 and the umask does not
    // apply here. The fsync comes last so that it covers all the content before the file gets its
    // final name.
    bool ok = ::flock(fd.get(), LOCK_EX) == 0 && ::fchmod(fd.get(), mode) == 0 && writeAll(fd.get(), content) &&
              ::fsync(fd.get()) == 0;
    if (!ok) {
        const int error = errno;
        ::unlink(pattern.c_str());
        errno = error;
        return {};
    }
    return {pattern, std::move(fd)};
}

std::filesystem::path folderOf(const std::filesystem::path& file)
{
    return file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
}

}  // namespace

bool write(const std::filesystem::path& file, std::string_view content, mode_t mode)
{
    std::error_code error;
    std::filesystem::path folder = file.parent_path();
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, error);
        if (error) {
            errno = error.value();
            return false;
        }
    }
    Temporary temporary = writeTemporary(file, content, mode);
    if (temporary.name.empty()) return false;
    if (::rename(temporary.name.c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.name.c_str());
        errno = error;
        return false;
    }
    syncFolder(folderOf(file));
    return true;
}

CreateResult create(const std::filesystem::path& file, std::string_view content, mode_t mode)
{
    Temporary temporary = writeTemporary(file, content, mode);
    if (temporary.name.empty()) return CreateResult::failed;
    // link fails with EEXIST when the name is taken, so checking and creating are one step. The
    // temporary name goes either way; after success the content lives on under the final name.
    int linked = ::link(temporary.name.c_str(), file.c_str());
    int error = errno;
    ::unlink(temporary.name.c_str());
    if (linked != 0) {
        errno = error;
        return error == EEXIST ? CreateResult::exists : CreateResult::failed;
    }
    syncFolder(folderOf(file));
    return CreateResult::created;
}

void removeStaleTemporaries(const std::filesystem::path& file)
{
    const std::string prefix = file.filename().string() + std::string(kTemporaryInfix);
    std::error_code error;
    std::filesystem::directory_iterator entries(folderOf(file), error);
    if (error) return;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        // For "a.json" the prefix "a.json.tmp-" has 11 characters, so only names of 17 match;
        // "a.json.tmp-backup1" has 18 and stays.
        if (!name.starts_with(prefix) || name.size() != prefix.size() + kTemporarySuffixLength) continue;
        if (entry.symlink_status(error).type() != std::filesystem::file_type::regular) continue;
        // O_NOFOLLOW and O_NONBLOCK cover an entry replaced since the type check: a symbolic link
        // is refused and a FIFO does not block the open.
        UniqueFd fd(::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        // A writer holds its temporary file locked until the file has its final name.
        if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        ::unlink(entry.path().c_str());
    }
}

}  // namespace quarn::linux_desktop::AtomicFile
