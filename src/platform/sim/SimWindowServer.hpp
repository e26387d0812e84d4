#pragma once

#include "platform/WindowServer.hpp"

#include <mutex>

namespace quarn::sim {

// The simulated desktop's displays. Identifiers are handed out from 1 upwards and never reused;
// there is exactly one main display while any display exists: the first one added, until
// another is made main or it goes, when the first remaining display takes over.
class SimWindowServer final : public WindowServer {
public:
    struct DisplaySpec {
        std::optional<std::string> uuid;
        Rect bounds;
        bool isBuiltIn = false;
        std::uint32_t vendorNumber = 0;
    };

    DisplayId addDisplay(DisplaySpec spec);
    void removeDisplay(DisplayId id);
    void setMainDisplay(DisplayId id);

    std::vector<Display> activeDisplays() override;

private:
    struct Entry {
        DisplayId id;
        DisplaySpec spec;
    };

    std::mutex mutex_;
    std::vector<Entry> displays_;
    DisplayId mainId_ = 0;
    DisplayId nextId_ = 1;
};

}  // namespace quarn::sim
