#pragma once

#include "settings_ui/Row.hpp"

#include <functional>

namespace quarn {

class SmallSwitch;

// A row whose control is a small switch. `onToggle` hears the user's changes only.
class SwitchRow : public Row {
public:
    explicit SwitchRow(QWidget* parent = nullptr);

    void setOn(bool on);
    bool isOn() const;
    SmallSwitch& control() { return *switch_; }

    std::function<void(bool)> onToggle;

private:
    explicit SwitchRow(SmallSwitch* control, QWidget* parent);

    SmallSwitch* switch_;
};

}  // namespace quarn
