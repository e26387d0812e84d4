#pragma once

#include "platform/CursorDisplay.hpp"

namespace quarn::sim {

// The simulated cursor's visibility: hides are counted as the desktop counts them, so the
// cursor shows only when every hide has had its show.
class SimCursorDisplay final : public CursorDisplay {
public:
    void hide() override { ++hideCount_; }
    void show() override
    {
        if (hideCount_ > 0) --hideCount_;
    }
    bool allowHidingInBackground() override
    {
        ++backgroundRequests_;
        return true;
    }

    bool visible() const { return hideCount_ == 0; }
    int hideCount() const { return hideCount_; }
    int backgroundRequests() const { return backgroundRequests_; }

private:
    int hideCount_ = 0;
    int backgroundRequests_ = 0;
};

}  // namespace quarn::sim
