/*
 * Ties the settings for pointer speed and scrolling to controls on one card. The constructor
 * builds the rows and sends each user change straight to the settings; refresh() goes the other
 * way, reading texts and values into the controls. The constructor sets no texts or values itself,
 * so refresh() has to run before the rows show anything meaningful, and again to pick up changed
 * settings.
 */
#include "settings_ui/CursorSection.hpp"

#include "model/Settings.hpp"
#include "settings_ui/Card.hpp"
#include "settings_ui/Divider.hpp"
#include "settings_ui/LocalText.hpp"
#include "settings_ui/PopUpMenu.hpp"
#include "settings_ui/SliderRow.hpp"
#include "settings_ui/SwitchRow.hpp"

#include <cmath>

namespace quarn {

using LocalText::text;

namespace {
// Scroll-mode options: the wheel first, the drag second.
constexpr int kDrag = 1;
}  // namespace

CursorSection::CursorSection(Settings& settings, QWidget* parent)
    : Section(parent),
      settings_(settings),
      mouseSpeed_(new SliderRow(kLowestPosition, kHighestPosition)),
      scrollMode_(new PopUpMenu),
      scrollModeRow_(new Row(scrollMode_)),
      scrollSpeed_(new SliderRow(kLowestPosition, kHighestPosition)),
      invertScroll_(new SwitchRow)
{
    for (QWidget* child : std::initializer_list<QWidget*>{mouseSpeed_, new Divider, scrollModeRow_, new Divider,
                                                          scrollSpeed_, new Divider, invertScroll_}) {
        card().add(child);
    }
    // Slider positions are powers of two, so equal steps multiply the gain equally: position 1
    // stores 2, 0 stores 1 and -1 stores 0.5.
    mouseSpeed_->onChange = [this](double p) { settings_.setMouseSpeed(std::exp2(p)); };
    scrollSpeed_->onChange = [this](double p) { settings_.setScrollSpeed(std::exp2(p)); };
    scrollMode_->onChoose = [this](int index) { settings_.setScrollByDrag(index == kDrag); };
    invertScroll_->onToggle = [this](bool on) { settings_.setInvertScroll(on); };
}

// Inverse of the exp2 in the slider callbacks: a gain of 2 sits at 1. The logarithm has no finite
// value at or below zero, so such a gain is shown at the slider's lowest position.
double CursorSection::position(double gain)
{
    return gain > 0 ? std::log2(gain) : kLowestPosition;
}

void CursorSection::refresh()
{
    setTitle(text("settings.section.cursor"));
    for (SliderRow* slider : {mouseSpeed_, scrollSpeed_}) {
        slider->setEndTexts(text("settings.speed.slow"), text("settings.speed.fast"));
    }
    mouseSpeed_->setTitle(text("settings.cursor_speed"));
    mouseSpeed_->setValue(position(settings_.mouseSpeed()));
    scrollModeRow_->setTitle(text("settings.scroll_mode"));
    scrollMode_->setOptions({text("settings.scroll_mode.wheel"), text("settings.scroll_mode.drag")});
    scrollMode_->setCurrent(settings_.scrollByDrag() ? kDrag : 0);
    scrollSpeed_->setTitle(text("settings.scroll_speed"));
    scrollSpeed_->setValue(position(settings_.scrollSpeed()));
    invertScroll_->setTitle(text("settings.invert_scroll"));
    invertScroll_->setOn(settings_.invertScroll());
}

}  // namespace quarn
