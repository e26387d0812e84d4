/*
 * Runs the server as a child process and talks to it over two pipes. The child's output first
 * carries one line with its port and places, which the constructor waits for, and at the end pairs
 * of a name and a number. Its input carries no data: closing it is the sign to leave. The
 * destructor calls the same stop() as the owner may, so stop() leaves the members in a state where
 * a second call does nothing.
 */
#include "flood/ServerProcess.hpp"

#include "support/ProcessMemory.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace quarn::bench {

ServerProcess::ServerProcess(const std::string& program, bool extendedOn, const std::filesystem::path& home,
                             std::size_t places)
{
    int toServer[2];
    int fromServer[2];
    // Close-on-exec keeps the parent's ends out of the child. If the child inherited the writing
    // end of its own input, it would not see that input close. The copies made by dup2 lose the
    // flag and stay open.
    if (::pipe2(toServer, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    if (::pipe2(fromServer, O_CLOEXEC) != 0) {
        ::close(toServer[0]);
        ::close(toServer[1]);
        throw std::runtime_error("no pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toServer[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromServer[1], STDOUT_FILENO);

    const std::string homeVariable = "HOME=" + home.string();
    std::vector<char*> environment;
    for (char** variable = environ; *variable; ++variable) {
        // The inherited HOME is left out, so the new one is the single entry of that name.
        if (std::strncmp(*variable, "HOME=", 5) != 0) environment.push_back(*variable);
    }
    environment.push_back(const_cast<char*>(homeVariable.c_str()));
    environment.push_back(nullptr);
    std::string mode = extendedOn ? "on" : "off";
    std::string serve = "--serve";
    std::string path = program;
    std::string room = std::to_string(places);
    char* arguments[] = {path.data(), serve.data(), mode.data(), room.data(), nullptr};
    const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, arguments, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(toServer[0]);
    ::close(fromServer[1]);
    toServer_ = toServer[1];
    fromServer_ = ::fdopen(fromServer[0], "r");
    unsigned port = 0;
    if (spawned != 0 || !fromServer_ || std::fscanf(fromServer_, "port %u places %zu", &port, &places_) != 2 ||
        port == 0) {
        // The destructor does not run when a constructor throws, so the pipes and the child are
        // cleaned up here.
        stop();
        throw std::runtime_error("the server did not start listening");
    }
    port_ = static_cast<std::uint16_t>(port);
}

ServerProcess::~ServerProcess()
{
    stop();
}

long ServerProcess::residentBytes() const
{
    return pid_ > 0 ? processStatusBytes(pid_, "VmRSS") : -1;
}

long ServerProcess::peakBytes() const
{
    return pid_ > 0 ? processStatusBytes(pid_, "VmHWM") : -1;
}

int ServerProcess::openDescriptors() const
{
    std::error_code error;
    int count = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++count;
    }
    return count;
}

std::map<std::string, long> ServerProcess::stop()
{
    std::map<std::string, long> figures;
    if (toServer_ >= 0) ::close(toServer_);
    toServer_ = -1;
    if (fromServer_) {
        char name[64];
        // Reading to the end before waiting keeps the child from blocking on a full pipe. A name
        // given twice keeps its last value.
        long value = 0;
        while (std::fscanf(fromServer_, "%63s %ld", name, &value) == 2) figures[name] = value;
        std::fclose(fromServer_);
        fromServer_ = nullptr;
    }
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return figures;
}

}  // namespace quarn::bench
