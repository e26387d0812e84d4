#pragma once

#include "support/ProgramUnderTest.hpp"
#include "support/TemporaryFolder.hpp"

#include <sys/types.h>

#include <optional>
#include <string>

namespace quarn::bench {

// The program's heap as the heap probe (bench/heap, a library loaded into the program) tells
// it: resident memory alone cannot tell memory in use from memory glibc keeps free for later.
class ProgramHeap {
public:
    struct Figures {
        long inUseBytes = 0;
        long keptFreeBytes = 0;
    };

    explicit ProgramHeap(std::string probeLibrary);

    // What the program is started with for its probe to answer.
    testing::ProgramUnderTest::Environment environment() const;
    // The heap of the program `pid` now; nullopt when its probe did not answer in time.
    std::optional<Figures> read(pid_t pid, double limitSeconds) const;

private:
    std::string probeLibrary_;
    testing::TemporaryFolder folder_;
};

}  // namespace quarn::bench
