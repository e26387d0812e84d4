#include "app/CursorControl.hpp"

#include "platform/Platform.hpp"

namespace quarn::CursorControl {

namespace {
bool isHidden = false;
bool backgroundEnabled = false;
}  // namespace

void hide()
{
    CursorDisplay& display = *Platform::current().cursorDisplay;
    if (!backgroundEnabled) {
        // Tried once per process, whether or not the desktop grants it.
        backgroundEnabled = true;
        display.allowHidingInBackground();
    }
    if (isHidden) return;
    display.hide();
    isHidden = true;
}

void show()
{
    if (!isHidden) return;
    Platform::current().cursorDisplay->show();
    isHidden = false;
}

bool hidden()
{
    return isHidden;
}

}  // namespace quarn::CursorControl
