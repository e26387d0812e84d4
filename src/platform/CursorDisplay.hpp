#pragma once

namespace quarn {

// Shows and hides the mouse cursor on the main display.
//
// Contract: main thread only. Hiding is counted by the desktop per application: every `hide`
// needs its `show`. What this application hid is shown again when the process ends.
class CursorDisplay {
public:
    virtual ~CursorDisplay() = default;

    virtual void hide() = 0;
    virtual void show() = 0;

    // Asks the desktop to keep the cursor hidden while this application is not the active one.
    // True when the desktop granted it or needs no such request.
    virtual bool allowHidingInBackground() = 0;
};

}  // namespace quarn
