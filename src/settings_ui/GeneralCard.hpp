#pragma once

#include "settings_ui/AutomaticUpdates.hpp"
#include "settings_ui/Card.hpp"

#include <functional>

class QPushButton;

namespace quarn {

class Divider;
class Row;
class Settings;
class SwitchRow;

// Starting at login, automatic updates (only where updating is available) and the way into the
// desktop's language settings.
class GeneralCard : public Card {
public:
    GeneralCard(Settings& settings, AutomaticUpdates& updater, std::function<void()> openLanguageSettings,
                QWidget* parent = nullptr);

    void refresh();

    SwitchRow& launchAtLogin() { return *launchAtLogin_; }
    // Absent (never shown) while updating is unavailable.
    SwitchRow& automaticUpdates() { return *automaticUpdates_; }
    QPushButton& languageButton() { return *languageButton_; }

private:
    Settings& settings_;
    AutomaticUpdates& updater_;
    SwitchRow* launchAtLogin_;
    SwitchRow* automaticUpdates_;
    Divider* updatesDivider_;
    QPushButton* languageButton_;
    Row* languageRow_;
};

}  // namespace quarn
