#include "flood/PrivateNetwork.hpp"

#include <sched.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace quarn::bench {

namespace {

// Runs `ip -batch -` with these commands; false when it cannot be run or a command fails.
bool runIp(const std::vector<std::string>& commands)
{
    std::FILE* ip = ::popen("ip -batch -", "w");
    if (!ip) return false;
    for (const std::string& command : commands) std::fprintf(ip, "%s\n", command.c_str());
    const int status = ::pclose(ip);
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

void enterPrivateNetwork(const std::vector<std::string>& addresses)
{
    if (::unshare(CLONE_NEWNET) != 0) {
        throw std::runtime_error(std::string("no network namespace of its own (run as root): ") + std::strerror(errno));
    }
    // Loopback only: no duplicate address detection is needed, and none would be answered.
    std::vector<std::string> commands{"link set lo up"};
    for (const std::string& address : addresses) commands.push_back("addr add " + address + " dev lo nodad");
    if (!runIp(commands)) throw std::runtime_error("the private network's addresses could not be added (ip)");
}

}  // namespace quarn::bench
