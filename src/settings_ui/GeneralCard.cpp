#include "settings_ui/GeneralCard.hpp"

#include "model/Settings.hpp"
#include "settings_ui/Divider.hpp"
#include "settings_ui/LocalText.hpp"
#include "settings_ui/SwitchRow.hpp"

#include <QPushButton>

namespace quarn {

using LocalText::text;

GeneralCard::GeneralCard(Settings& settings, AutomaticUpdates& updater, std::function<void()> openLanguageSettings,
                         QWidget* parent)
    : Card(parent), settings_(settings), updater_(updater), launchAtLogin_(new SwitchRow),
      automaticUpdates_(new SwitchRow), updatesDivider_(new Divider), languageButton_(new QPushButton),
      languageRow_(new Row(languageButton_))
{
    add(launchAtLogin_);
    add(new Divider);
    add(automaticUpdates_);
    add(updatesDivider_);
    add(languageRow_);
    // Whether updating is available is fixed for the run.
    automaticUpdates_->setVisible(updater_.isAvailable());
    updatesDivider_->setVisible(updater_.isAvailable());
    launchAtLogin_->onToggle = [this](bool on) { settings_.setLaunchAtLogin(on); };
    automaticUpdates_->onToggle = [this](bool on) { updater_.setAutomaticallyChecks(on); };
    QObject::connect(languageButton_, &QPushButton::clicked, this, [open = std::move(openLanguageSettings)] {
        if (open) open();
    });
}

void GeneralCard::refresh()
{
    launchAtLogin_->setTitle(text("settings.launch_at_login"));
    launchAtLogin_->setOn(settings_.launchAtLogin());
    automaticUpdates_->setTitle(text("settings.update.auto"));
    automaticUpdates_->setOn(updater_.automaticallyChecks());
    languageRow_->setTitle(text("settings.language"));
    languageButton_->setText(text("settings.language.open"));
}

}  // namespace quarn
