#pragma once

#include <cstdint>

namespace quarn::DescriptorLimit {

// The descriptors this process may hold open (its soft RLIMIT_NOFILE).
std::uint64_t current();

// Raises the soft limit as far as the hard limit allows, so that crowds of connections find room
// (the soft limit is often 1,024 while the hard one is far higher). Answers the soft limit now
// in force; it is left as it was when it cannot be raised.
std::uint64_t raiseToHard();

}  // namespace quarn::DescriptorLimit
