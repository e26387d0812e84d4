#include "platform/linux/PrivateFolder.hpp"

#include "base/UniqueFd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quarn::linux_desktop {

namespace {

constexpr mode_t kOnlyTheOwner = 0700;
constexpr mode_t kGroupAndOthers = 0077;

// Why `folder` cannot be opened as a folder of its own.
FolderFault faultOfUnopened(const std::filesystem::path& folder)
{
    struct stat found {};
    if (::lstat(folder.c_str(), &found) != 0) return FolderFault::unusable;
    if (S_ISLNK(found.st_mode)) return FolderFault::link;
    if (!S_ISDIR(found.st_mode)) return FolderFault::notFolder;
    return found.st_uid == ::geteuid() ? FolderFault::unusable : FolderFault::otherOwner;
}

}  // namespace

std::optional<FolderFault> checkPrivateFolder(const std::filesystem::path& folder, bool make)
{
    if (make && ::mkdir(folder.c_str(), kOnlyTheOwner) != 0 && errno != EEXIST) return FolderFault::unusable;
    // Opened without following a link and checked through the descriptor, so that what is checked
    // is what stands there, not what a link pointed to a moment before.
    const UniqueFd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened) return faultOfUnopened(folder);
    struct stat found {};
    if (::fstat(opened.get(), &found) != 0 || !S_ISDIR(found.st_mode)) return FolderFault::notFolder;
    if (found.st_uid != ::geteuid()) return FolderFault::otherOwner;
    if ((found.st_mode & kGroupAndOthers) != 0) return FolderFault::openToOthers;
    return std::nullopt;
}

}  // namespace quarn::linux_desktop
