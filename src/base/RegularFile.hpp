#pragma once

#include "base/UniqueFd.hpp"

#include <sys/types.h>

#include <filesystem>

namespace quarn::RegularFile {

// What may stand at a path where the program keeps a file of its own.
enum class Links { follow, refuse };

struct Opened {
    // Empty when the path was not opened or is not a regular file.
    UniqueFd fd;
    // Why `fd` is empty: the path is a symbolic link (with `Links::refuse`), something other than a
    // regular file (a folder, a FIFO, a socket, a device), or it could not be opened (`error`).
    enum class Refusal { none, symbolicLink, notRegularFile, cannotOpen } refusal = Refusal::none;
    // The errno of the failed open.
    int error = 0;
    // The file's size when it was opened.
    off_t size = 0;
};

// Opens `path` with `flags` (and `createMode` when they create it), only as a regular file: never
// blocking (a FIFO with no other end must not hold the caller), never inherited by a child, never
// becoming the controlling terminal, and checked on the open descriptor, so that what is checked
// is what is used.
Opened open(const std::filesystem::path& path, int flags, mode_t createMode, Links links);

}  // namespace quarn::RegularFile
