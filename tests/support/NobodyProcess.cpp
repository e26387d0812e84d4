/*
 * Forks a child that gives up root, runs the test's work and reports through two pipes: one byte
 * for readiness, one int for the answer. The parent polls the read ends with a time limit, and the
 * destructor kills and reaps a child whose answer was not collected.
 */
#include "support/NobodyProcess.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace quarn::testing {

namespace {

// Waits up to `limitSeconds` for `fd` to be readable (or to reach its end).
bool readable(int fd, double limitSeconds)
{
    pollfd watched{fd, POLLIN, 0};
    // End of file also counts as readable, so callers must check how much they read. A limit of
    // 2.5 seconds becomes 2500 milliseconds.
    return ::poll(&watched, 1, static_cast<int>(limitSeconds * 1000)) == 1;
}

}  // namespace

Nobody nobody()
{
    const passwd* entry = ::getpwnam("nobody");
    if (entry == nullptr) throw std::runtime_error("no user named nobody");
    return {entry->pw_uid, entry->pw_gid};
}

NobodyProcess::NobodyProcess(const Work& work)
{
    const Nobody other = nobody();
    int readyPipe[2];
    int answerPipe[2];
    if (::pipe2(readyPipe, O_CLOEXEC) != 0 || ::pipe2(answerPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        int answer = kNotNobody;
        // Groups go first and the user id last, because after setuid the process may no longer
        // change its groups.
        if (::setgroups(0, nullptr) == 0 && ::setgid(other.gid) == 0 && ::setuid(other.uid) == 0) {
            answer = work([&] {
                const char ready = 1;
                (void)!::write(readyPipe[1], &ready, 1);
            });
        }
        (void)!::write(answerPipe[1], &answer, sizeof answer);
        ::_exit(0);
    }
    ::close(readyPipe[1]);
    ::close(answerPipe[1]);
    readyFd_ = readyPipe[0];
    answerFd_ = answerPipe[0];
}

NobodyProcess::~NobodyProcess()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ::close(readyFd_);
    ::close(answerFd_);
}

bool NobodyProcess::waitUntilReady(double limitSeconds)
{
    char ready = 0;
    // If the child ends without calling ready, the poll succeeds but the read returns 0, giving
    // false.
    return readable(readyFd_, limitSeconds) && ::read(readyFd_, &ready, 1) == 1;
}

std::optional<int> NobodyProcess::answer(double limitSeconds)
{
    int answer = 0;
    if (!readable(answerFd_, limitSeconds) || ::read(answerFd_, &answer, sizeof answer) != sizeof answer) {
        return std::nullopt;
    }
    ::waitpid(pid_, nullptr, 0);
    // The child is reaped, so its number may be reused; clearing it keeps the destructor from
    // signalling another process.
    pid_ = -1;
    return answer;
}

}  // namespace quarn::testing
