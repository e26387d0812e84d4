#pragma once

#include "settings_ui/Section.hpp"

#include <functional>

namespace quarn {

class CaptionText;
class ExtendedDisplay;
class PopUpMenu;
class Row;
class SliderRow;
class SwitchRow;
struct RemoteSettings;

// The receiver app's own settings on the connected phone. The controls show the coordinator's
// copy of the phone's settings and keep none of their own: an edit is sent to the phone as a
// one-field patch, and the control shows the new value only once the coordinator has taken it
// (with no phone connected nothing is sent and the control shows the old value again).
class PhoneSection : public Section {
public:
    explicit PhoneSection(ExtendedDisplay& extended, QWidget* parent = nullptr);

    // Shows the coordinator's current copy; does nothing while there is none.
    void refresh();

    SwitchRow& notebook() { return *notebook_; }
    SwitchRow& avoidCorners() { return *avoidCorners_; }
    SwitchRow& avoidCornersExtended() { return *avoidCornersExtended_; }
    PopUpMenu& keyboard() { return *keyboard_; }
    PopUpMenu& padStyle() { return *padStyle_; }
    SliderRow& trackpadSpeed() { return *trackpadSpeed_; }

private:
    void send(const std::function<void(RemoteSettings&)>& set);

    ExtendedDisplay& extended_;
    SwitchRow* notebook_;
    SwitchRow* avoidCorners_;
    SwitchRow* avoidCornersExtended_;
    PopUpMenu* keyboard_;
    Row* keyboardRow_;
    PopUpMenu* padStyle_;
    Row* padStyleRow_;
    SliderRow* trackpadSpeed_;
    CaptionText* help_;
};

}  // namespace quarn
