#pragma once

#include <QSlider>

namespace quarn {

// A horizontal slider for a setting. It takes the mouse wheel only while it has keyboard focus
// (after a click or Tab); otherwise the wheel goes on to the page it sits on, so that scrolling
// the window past it never changes the setting.
//
// Main thread only.
class SettingSlider : public QSlider {
public:
    explicit SettingSlider(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

}  // namespace quarn
