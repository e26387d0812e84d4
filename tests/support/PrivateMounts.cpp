/*
 * Lets a test mount file systems by running it a second time inside a mount namespace made by
 * `unshare`. The outer run starts this same test program, filtered to the one test and marked
 * through an environment variable; the mark tells the inner run to go on with its body. The
 * mounting helpers report failures through gtest assertions, so they serve only inside a running
 * test.
 */
#include "support/PrivateMounts.hpp"

#include "support/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace quarn::testing {

namespace {

// Names the test that a child process runs in its own mount namespace.
constexpr const char* kChildTestVariable = "QUARN_PRIVATE_MOUNTS_TEST";
constexpr const char* kUnshare = "/usr/bin/unshare";
constexpr double kChildLimitSeconds = 120.0;

}  // namespace

bool rerunWithPrivateMounts()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    const char* marked = std::getenv(kChildTestVariable);
    // The name must match too: a different test that inherits the mark still gets a child of its
    // own.
    if (marked && name == marked) return true;

    std::vector<std::string> arguments;
    // Without root, a user namespace of its own lends the child the right to mount.
    if (::geteuid() != 0) arguments = {"--user", "--map-root-user"};
    // Resolved here because `unshare` would find itself behind /proc/self/exe.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    for (const std::string& a : {std::string("--mount"), std::string("--propagation"), std::string("private"),
                                 self.string(), "--gtest_filter=" + name}) {
        arguments.push_back(a);
    }
    ChildProcess child(kUnshare, arguments, {{kChildTestVariable, name}}, {.captureOutput = true});
    const std::optional<int> status = child.waitForExit(kChildLimitSeconds);
    // A child that outlasts the limit gives no status, which also differs from 0 and fails the
    // test.
    EXPECT_EQ(status, 0) << "the test in its own mount namespace:\n" << child.output();
    return false;
}

void mountTmpfs(const std::filesystem::path& at, std::size_t bytes, bool readOnly)
{
    const std::string options = "size=" + std::to_string(bytes);
    const unsigned long flags = MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
    ASSERT_EQ(::mount("tmpfs", at.c_str(), "tmpfs", flags, options.c_str()), 0) << at << ": " << std::strerror(errno);
}

void remountReadOnly(const std::filesystem::path& at)
{
    // A remount sets the flags anew, so the ones from `mountTmpfs` are repeated.
    ASSERT_EQ(::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr), 0)
        << at << ": " << std::strerror(errno);
}

void fill(const std::filesystem::path& at)
{
    const std::filesystem::path filler = at / "filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << filler << ": " << std::strerror(errno);
    // Whole blocks first, then single bytes into the last one.
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {}
    while (::write(fd, block.data(), 1) > 0) {}
    // Saved before `close`, which may change errno.
    const int error = errno;
    ::close(fd);
    ASSERT_EQ(error, ENOSPC);
}

}  // namespace quarn::testing
