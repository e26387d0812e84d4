/*
 * Reads figures about a running process from its folder in /proc.
 */
#include "support/ProcessMemory.hpp"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace quarn::bench {

long processStatusBytes(pid_t pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // The colon keeps a field from matching a longer name that starts alike. The number is in
        // kB: "VmRSS: 2048 kB" gives 2,097,152, as stol skips the blanks and stops at the unit.
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1)) * 1024;
    }
    return -1;
}

long processEntries(pid_t pid, const std::string& folder)
{
    std::error_code error;
    std::filesystem::directory_iterator entries("/proc/" + std::to_string(pid) + "/" + folder, error);
    if (error) return -1;
    long count = 0;
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (error) return -1;
        ++count;
    }
    return count;
}

}  // namespace quarn::bench
