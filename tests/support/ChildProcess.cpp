/*
 * Starts a program with its standard error piped back to the test and gathers the output in one
 * growing string. readSome does all the reading, and waitForLine, readFor and waitForExit loop
 * over it, so the pipe is drained only during those calls. A positive pid_ stands for a child not
 * yet reaped: signal and the destructor act on it, and waitForExit resets it once the child has
 * ended.
 */
#include "support/ChildProcess.hpp"

#include "support/PumpUntil.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace quarn::testing {

namespace {

// How long output left in the pipe by a process that has ended is waited for (a process it
// started may still hold the pipe open).
constexpr double kLastOutputSeconds = 0.1;
// How often a process is looked at while waiting for it to end.
constexpr double kExitPollSeconds = 0.02;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::vector<std::pair<std::string, std::string>>& environment)
    : ChildProcess(program, arguments, environment, Options{})
{}

// A program that cannot be executed raises no exception here: the child leaves with 127, which
// waitForExit returns.
ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::vector<std::pair<std::string, std::string>>& environment, Options options)
    : ownProcessGroup_(options.ownProcessGroup)
{
    int pipeFds[2];
    // O_CLOEXEC closes both original descriptors at exec. The copies made by dup2 do not carry the
    // flag, so the program keeps just its standard streams.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Set before exec, so that whatever the program starts inherits the group and a signal to
        // the negative id reaches it.
        if (options.ownProcessGroup) ::setpgid(0, 0);
        ::dup2(pipeFds[1], STDERR_FILENO);
        if (options.captureOutput) ::dup2(pipeFds[1], STDOUT_FILENO);
        // The final 1 overwrites inherited values; variables not named here stay as in the test's
        // own environment.
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // With the write end closed on this side, a read reports the end of the stream once no other
    // process holds it.
    errFd_ = pipeFds[0];
}

ChildProcess::~ChildProcess()
{
    if (pid_ > 0) {
        ::kill(ownProcessGroup_ ? -pid_ : pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (errFd_ >= 0) ::close(errFd_);
}

bool ChildProcess::waitForLine(const std::string& text, double limitSeconds)
{
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        // The search resumes after the previous match, so two waits for "ready" need two
        // occurrences: in "ready\nready\n" they leave scanned_ at 5 and then 11. A failed wait
        // does not move it, and other text can still be found in the same output.
        if (output_.find(text, scanned_) != std::string::npos) {
            scanned_ = output_.find(text, scanned_) + text.size();
            return true;
        }
        if (!readSome(limitSeconds - secondsSince(start))) return false;
    }
}

void ChildProcess::readFor(double limitSeconds)
{
    auto start = std::chrono::steady_clock::now();
    while (readSome(limitSeconds - secondsSince(start))) {}
}

void ChildProcess::closeOutput()
{
    if (errFd_ >= 0) ::close(errFd_);
    errFd_ = -1;
}

bool ChildProcess::readSome(double limitSeconds)
{
    if (limitSeconds <= 0 || errFd_ < 0) return false;
    pollfd p{errFd_, POLLIN, 0};
    // poll takes whole milliseconds; adding one keeps a remainder such as 0.0004 s from becoming a
    // zero wait.
    if (::poll(&p, 1, static_cast<int>(limitSeconds * 1000) + 1) <= 0) return false;
    char buffer[4096];
    ssize_t n = ::read(errFd_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

void ChildProcess::signal(int signalNumber)
{
    if (pid_ > 0) ::kill(ownProcessGroup_ ? -pid_ : pid_, signalNumber);
}

std::optional<int> ChildProcess::waitForExit(double limitSeconds)
{
    int status = 0;
    // Drain the child's output meanwhile so it never blocks on a full pipe; the wait for output
    // also paces the checks.
    const bool exited = pollUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limitSeconds,
                                  [this] {
                                      // Without a descriptor readSome returns at once, so the loop
                                      // sleeps instead of spinning.
                                      if (errFd_ < 0) {
                                          std::this_thread::sleep_for(std::chrono::duration<double>(kExitPollSeconds));
                                      } else {
                                          readSome(kExitPollSeconds);
                                      }
                                  });
    if (!exited) return std::nullopt;
    pid_ = -1;
    // What it wrote just before it ended is still in the pipe.
    while (readSome(kLastOutputSeconds)) {}
    // Death by signal and a timeout both give none; pid() tells them apart, being -1 only after
    // the first.
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

}  // namespace quarn::testing
