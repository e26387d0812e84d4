#pragma once

#include <cstddef>
#include <filesystem>

namespace quarn::testing {

// Runs the calling test again in a child process with a mount namespace of its own (`unshare
// --mount`, inside a user namespace of its own when this process is not root), where the test
// may mount file systems: they go with the child. Answers true in the child, which then runs the
// test's body; false here, once the child has ended, with its failures made this test's.
bool rerunWithPrivateMounts();

// Mounts a tmpfs of `bytes` on the folder `at`, read-only when asked. In a private mount
// namespace only; the test fails when it cannot.
void mountTmpfs(const std::filesystem::path& at, std::size_t bytes, bool readOnly);

// Makes the file system mounted on `at` read-only.
void remountReadOnly(const std::filesystem::path& at);

// Fills the file system that holds the folder `at` until not one byte more fits.
void fill(const std::filesystem::path& at);

}  // namespace quarn::testing
