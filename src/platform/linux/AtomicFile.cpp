#include "platform/linux/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace quarn::linux_desktop::AtomicFile {

namespace {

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

void syncFolder(const std::filesystem::path& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Writes `content` to a new temporary file beside `file`; its name, or empty on failure.
std::string writeTemporary(const std::filesystem::path& file, std::string_view content, mode_t mode)
{
    std::string pattern = (file.string() + ".tmp-XXXXXX");
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return {};
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, content) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(pattern.c_str());
        return {};
    }
    return pattern;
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
        if (error) return false;
    }
    std::string temporary = writeTemporary(file, content, mode);
    if (temporary.empty()) return false;
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    syncFolder(folderOf(file));
    return true;
}

CreateResult create(const std::filesystem::path& file, std::string_view content, mode_t mode)
{
    std::string temporary = writeTemporary(file, content, mode);
    if (temporary.empty()) return CreateResult::failed;
    int linked = ::link(temporary.c_str(), file.c_str());
    int error = errno;
    ::unlink(temporary.c_str());
    if (linked != 0) return error == EEXIST ? CreateResult::exists : CreateResult::failed;
    syncFolder(folderOf(file));
    return CreateResult::created;
}

}  // namespace quarn::linux_desktop::AtomicFile
