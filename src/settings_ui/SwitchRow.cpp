/*
 * Joins a row to a switch: clicks go out through onToggle, while setOn() changes the state without
 * raising clicked.
 */
#include "settings_ui/SwitchRow.hpp"

#include "settings_ui/SmallSwitch.hpp"

namespace quarn {

// Delegates so that Row and switch_ receive the same new switch.
SwitchRow::SwitchRow(QWidget* parent) : SwitchRow(new SmallSwitch, parent)
{}

SwitchRow::SwitchRow(SmallSwitch* control, QWidget* parent) : Row(control, parent), switch_(control)
{
    QObject::connect(switch_, &SmallSwitch::clicked, this, [this](bool on) {
        if (onToggle) onToggle(on);
    });
}

void SwitchRow::setOn(bool on)
{
    switch_->setChecked(on);
}

bool SwitchRow::isOn() const
{
    return switch_->isChecked();
}

}  // namespace quarn
