/*
 * Turns repeated requests into strictly alternating hide and show calls on the display.
 */
#include "app/CursorControl.hpp"

namespace quarn {

CursorControl::CursorControl(std::shared_ptr<CursorDisplay> display) : display_(std::move(display))
{}

void CursorControl::hide()
{
    if (!backgroundAsked_) {
        backgroundAsked_ = true;
        display_->allowHidingInBackground();
    }
    // Two hides need only one show: the second stops here.
    if (hidden_) return;
    display_->hide();
    hidden_ = true;
}

void CursorControl::show()
{
    if (!hidden_) return;
    display_->show();
    hidden_ = false;
}

}  // namespace quarn
