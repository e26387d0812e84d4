#pragma once

#include "settings_ui/AutomaticUpdates.hpp"
#include "settings_ui/Card.hpp"

#include <functional>

class QLabel;
class QPushButton;

namespace quarn {

class CaptionText;
class Divider;
class Row;
class Settings;
class SwitchRow;

// Starting at login, automatic updates (only where updating is available) and the way into the
// desktop's language settings; where the desktop has none, the language shown and a note on
// where it is set instead.
class GeneralCard : public Card {
public:
    GeneralCard(Settings& settings, AutomaticUpdates& updater, std::function<void()> openLanguageSettings,
                QWidget* parent = nullptr);

    void refresh();

    SwitchRow& launchAtLogin() { return *launchAtLogin_; }
    // Absent (never shown) while updating is unavailable.
    SwitchRow& automaticUpdates() { return *automaticUpdates_; }
    // Hidden where the desktop has no language settings; the name and the note show instead.
    QPushButton& languageButton() { return *languageButton_; }
    QLabel& languageName() { return *languageName_; }
    CaptionText& languageNote() { return *languageNote_; }

private:
    Settings& settings_;
    AutomaticUpdates& updater_;
    SwitchRow* launchAtLogin_;
    SwitchRow* automaticUpdates_;
    Divider* updatesDivider_;
    QPushButton* languageButton_;
    QLabel* languageName_;
    Row* languageRow_;
    CaptionText* languageNote_;
};

}  // namespace quarn
