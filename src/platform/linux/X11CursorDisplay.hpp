#pragma once

#include "platform/CursorDisplay.hpp"
#include "platform/linux/X11Connection.hpp"

#include <string>

namespace quarn::linux_desktop {

// The cursor through XFixes, on a connection of its own. X hides the cursor for every
// application at once, so nothing is needed for hiding it in the background; what this
// connection hid shows again when it closes (when the process ends).
class X11CursorDisplay final : public CursorDisplay {
public:
    explicit X11CursorDisplay(std::string displayName = {});

    void hide() override;
    void show() override;
    bool allowHidingInBackground() override { return true; }

private:
    // The connection when it speaks XFixes 4 or later (cursor hiding).
    _XDisplay* connection();

    X11Connection connection_;
};

}  // namespace quarn::linux_desktop
