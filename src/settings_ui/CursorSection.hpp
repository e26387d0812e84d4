#pragma once

#include "settings_ui/Section.hpp"

namespace quarn {

class PopUpMenu;
class Row;
class Settings;
class SliderRow;
class SwitchRow;

// How the computer's mouse and trackpad drive the phone: cursor speed, scroll mode, scroll
// speed and inverted scrolling. The speeds are gains on a base-2 logarithmic slider from 0.25
// to 4, so that halving and doubling are equal steps.
class CursorSection : public Section {
public:
    static constexpr double kLowestPosition = -2;
    static constexpr double kHighestPosition = 2;

    explicit CursorSection(Settings& settings, QWidget* parent = nullptr);

    void refresh();

    SliderRow& mouseSpeed() { return *mouseSpeed_; }
    PopUpMenu& scrollMode() { return *scrollMode_; }
    SliderRow& scrollSpeed() { return *scrollSpeed_; }
    SwitchRow& invertScroll() { return *invertScroll_; }

    // The slider position of a gain; a gain of 0 or less stands at the low end.
    static double position(double gain);

private:
    Settings& settings_;
    SliderRow* mouseSpeed_;
    PopUpMenu* scrollMode_;
    Row* scrollModeRow_;
    SliderRow* scrollSpeed_;
    SwitchRow* invertScroll_;
};

}  // namespace quarn
