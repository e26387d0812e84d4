#pragma once

#include <string>

#include <sys/types.h>

namespace quarn::testing {

// What a program holds that a leak would grow, taken at one moment: its descriptors and
// threads, and on its X server the clients and all their resources (windows, pixmaps, regions,
// damage objects, shared memory segments), the outputs that are on, the modes and the monitors
// over no output. Two footprints of the same state are equal.
struct ResourceFootprint {
    int descriptors = 0;
    int threads = 0;
    int xClients = 0;
    int xResources = 0;
    int activeOutputs = 0;
    int modes = 0;
    int bareMonitors = 0;

    // Of the process `pid` and the X server `displayName`; -1 for what could not be read.
    static ResourceFootprint take(pid_t pid, const std::string& displayName);

    std::string text() const;
    friend bool operator==(const ResourceFootprint&, const ResourceFootprint&) = default;
};

}  // namespace quarn::testing
