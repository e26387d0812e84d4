#pragma once

#include <sys/types.h>

namespace quarn::bench {

// The processor time a process has used so far, user and system together, in seconds; -1 when
// it cannot be read.
double processCpuSeconds(pid_t pid);

// How many times the process's main thread has gone to sleep and been woken so far (its
// voluntary context switches); -1 when it cannot be read.
long long mainThreadWakes(pid_t pid);

}  // namespace quarn::bench
