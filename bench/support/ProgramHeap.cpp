/*
 * Asks a library preloaded into the program for its heap figures by way of two files per process
 * in a shared folder: an empty "ask" file is the request, its disappearance the reply, and "heap"
 * holds the numbers.
 */
#include "support/ProgramHeap.hpp"

#include "support/PumpUntil.hpp"

#include <fstream>
#include <utility>

namespace quarn::bench {

ProgramHeap::ProgramHeap(std::string probeLibrary) : probeLibrary_(std::move(probeLibrary))
{}

testing::ProgramUnderTest::Environment ProgramHeap::environment() const
{
    return {{"LD_PRELOAD", probeLibrary_}, {"QUARN_HEAP_PROBE_DIR", folder_.path().string()}};
}

std::optional<ProgramHeap::Figures> ProgramHeap::read(pid_t pid, double limitSeconds) const
{
    const std::string suffix = "." + std::to_string(pid);
    const std::filesystem::path ask = folder_.path() / ("ask" + suffix);
    const std::filesystem::path answer = folder_.path() / ("heap" + suffix);
    // An answer left from an earlier call must not pass for the new one.
    std::filesystem::remove(answer);
    std::ofstream{ask};
    if (!testing::pollUntil([&] { return !std::filesystem::exists(ask); }, limitSeconds)) return std::nullopt;
    Figures figures;
    std::ifstream in(answer);
    if (!(in >> figures.inUseBytes >> figures.keptFreeBytes)) return std::nullopt;
    return figures;
}

}  // namespace quarn::bench
