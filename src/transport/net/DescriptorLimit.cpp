/*
 * Reads and raises the process's soft descriptor limit; both public functions return 0 when the
 * limit cannot be read.
 */
#include "transport/net/DescriptorLimit.hpp"

#include <sys/resource.h>

#include <fstream>

namespace quarn::DescriptorLimit {

namespace {

// The kernel's ceiling on any process's descriptors, which an unlimited hard limit stands for.
constexpr const char* kKernelCeilingFile = "/proc/sys/fs/nr_open";

rlim_t kernelCeiling(rlim_t otherwise)
{
    std::ifstream file(kKernelCeilingFile);
    unsigned long long ceiling = 0;
    // A missing or unreadable file, or a zero, gives the caller's fallback.
    return file >> ceiling && ceiling > 0 ? static_cast<rlim_t>(ceiling) : otherwise;
}

}  // namespace

std::uint64_t current()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    return limit.rlim_cur;
}

std::uint64_t raiseToHard()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    // With an unlimited hard limit and no readable ceiling, `wanted` equals the soft limit and
    // nothing is raised.
    const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? kernelCeiling(limit.rlim_cur) : limit.rlim_max;
    if (wanted > limit.rlim_cur) {
        // Copying keeps the hard limit unchanged.
        rlimit raised = limit;
        raised.rlim_cur = wanted;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) return wanted;
    }
    return limit.rlim_cur;
}

}  // namespace quarn::DescriptorLimit
