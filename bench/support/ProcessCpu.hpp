#pragma once

#include <sys/types.h>

namespace quarn::bench {

// The processor time a process has used so far, user and system together, in seconds; -1 when
// it cannot be read.
double processCpuSeconds(pid_t pid);

}  // namespace quarn::bench
