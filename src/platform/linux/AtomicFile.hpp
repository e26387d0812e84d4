#pragma once

#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace quarn::linux_desktop::AtomicFile {

// Replaces `file` with `content` so that a crash at any moment leaves either the old or the new
// content: write a temporary file beside it, fsync, rename over, fsync the folder. Missing
// folders are created. Returns false when any step failed (errno then says why); the old file
// then stays.
// The temporary file ("<file>.tmp-XXXXXX") is locked (flock) while it is written, so that
// `removeStaleTemporaries` can tell one that a killed writer left from one being written.
bool write(const std::filesystem::path& file, std::string_view content, mode_t mode);

enum class CreateResult { created, exists, failed };

// Creates `file` with `content` unless it exists, so that no reader ever sees it half written
// and two writers racing cannot both succeed: a temporary file beside it, fsync, hard link to
// the final name, fsync the folder. The folder must exist. On `failed`, errno says why.
CreateResult create(const std::filesystem::path& file, std::string_view content, mode_t mode);

// Removes the temporary files of `write` and `create` for `file` that no writer holds any more
// (a process killed while writing leaves its temporary file behind).
void removeStaleTemporaries(const std::filesystem::path& file);

}  // namespace quarn::linux_desktop::AtomicFile
