#include "support/ProcessMemory.hpp"

#include <fstream>

namespace quarn::bench {

long processStatusBytes(pid_t pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1)) * 1024;
    }
    return -1;
}

}  // namespace quarn::bench
