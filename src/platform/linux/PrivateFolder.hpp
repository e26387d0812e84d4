#pragma once

#include <filesystem>
#include <optional>

namespace quarn::linux_desktop {

// Why a folder may not hold what only its user should reach, such as the socket through which a
// later launch finds the running program.
enum class FolderFault {
    // It is not there and could not be made, or cannot be opened.
    unusable,
    // It is a symbolic link, which another user may have planted in a shared folder.
    link,
    // Something else than a folder stands there.
    notFolder,
    // Another user owns it.
    otherOwner,
    // Its group or other users may enter, read or change it.
    openToOthers,
};

// Checks that `folder` is reachable by this user only: a folder itself (not a link to one), owned
// by this user, with no permission for its group or others. With `make`, a missing folder is made
// first with mode 0700 (its parent must exist). None when it is safe.
std::optional<FolderFault> checkPrivateFolder(const std::filesystem::path& folder, bool make);

}  // namespace quarn::linux_desktop
