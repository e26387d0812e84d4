#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

// The machine's power sources.
//
// Contract: may be called from any thread; reads the system afresh on every call.
class PowerSources {
public:
    // One source's description: key-value texts. An internal battery has "Type" =
    // "InternalBattery" (kInternalBatteryType).
    using Description = std::map<std::string, std::string>;

    static constexpr const char* kTypeKey = "Type";
    static constexpr const char* kInternalBatteryType = "InternalBattery";

    virtual ~PowerSources() = default;

    // Every power source's description; none when the list cannot be read.
    virtual std::optional<std::vector<Description>> descriptions() = 0;
};

}  // namespace quarn
