#pragma once

#include <sys/types.h>

#include <string>

namespace quarn::bench {

// A field of /proc/PID/status in bytes ("VmHWM", "VmRSS"); -1 when it cannot be read.
long processStatusBytes(pid_t pid, const std::string& field);
// The entries of a folder of /proc/PID: "fd" counts its open descriptors, "task" its threads; -1
// when it cannot be read.
long processEntries(pid_t pid, const std::string& folder);

}  // namespace quarn::bench
