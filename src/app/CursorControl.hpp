#pragma once

#include "platform/CursorDisplay.hpp"

#include <memory>

namespace quarn {

// Hides and shows the cursor for phone control, remembering whether this application hid it.
// One instance serves the whole run. Main thread only.
class CursorControl {
public:
    explicit CursorControl(std::shared_ptr<CursorDisplay> display);

    CursorControl(const CursorControl&) = delete;
    CursorControl& operator=(const CursorControl&) = delete;

    // The first time, asks the desktop to keep a background application's hidden cursor hidden;
    // then hides the cursor unless this application already did.
    void hide();

    // Shows the cursor if this application hid it; otherwise nothing.
    void show();

    // Whether the cursor is hidden by this application now.
    bool hidden() const { return hidden_; }

private:
    std::shared_ptr<CursorDisplay> display_;
    bool hidden_ = false;
    // Tried once, whether or not the desktop grants it.
    bool backgroundAsked_ = false;
};

}  // namespace quarn
