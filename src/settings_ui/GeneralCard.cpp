/*
 * Builds a card of two switches and a language row, and wires each control to what it changes: the
 * settings, the updater or the function passed in. The constructor decides once which controls are
 * visible, from whether that function is empty and whether updating is available. Texts and switch
 * states are filled in by `refresh`, which has to run before the card is of use and again whenever
 * those values change.
 */
#include "settings_ui/GeneralCard.hpp"

#include "base/L10n.hpp"
#include "model/Settings.hpp"
#include "settings_ui/CaptionText.hpp"
#include "settings_ui/Divider.hpp"
#include "settings_ui/LocalText.hpp"
#include "settings_ui/SwitchRow.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace quarn {

using namespace LocalText;

namespace {

// The button, or where the desktop has no language settings the language's name, side by side.
QWidget* languageControl(QPushButton* button, QLabel* name)
{
    // Adding the widgets to the layout makes `control` their parent, so they are deleted with it.
    auto* control = new QWidget;
    auto* line = new QHBoxLayout(control);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(button);
    line->addWidget(name);
    return control;
}

}  // namespace

// Members are initialised in the order of their declaration, so the button and the name must stay
// declared ahead of `languageRow_`, whose initialiser uses both.
GeneralCard::GeneralCard(Settings& settings, AutomaticUpdates& updater, std::function<void()> openLanguageSettings,
                         QWidget* parent)
    : Card(parent),
      settings_(settings),
      updater_(updater),
      launchAtLogin_(new SwitchRow),
      automaticUpdates_(new SwitchRow),
      updatesDivider_(new Divider),
      languageButton_(new QPushButton),
      languageName_(new QLabel),
      languageRow_(new Row(languageControl(languageButton_, languageName_))),
      languageNote_(CaptionText::note())
{
    add(launchAtLogin_);
    add(new Divider);
    add(automaticUpdates_);
    add(updatesDivider_);
    add(languageRow_);
    add(languageNote_);
    // A button that opens nothing is not offered.
    const bool openable = static_cast<bool>(openLanguageSettings);
    languageButton_->setVisible(openable);
    languageName_->setVisible(!openable);
    languageNote_->setVisible(!openable);
    // Whether updating is available is fixed for the run.
    automaticUpdates_->setVisible(updater_.isAvailable());
    // The divider goes with its row; left visible, it would stand directly below the one before
    // the row.
    updatesDivider_->setVisible(updater_.isAvailable());
    launchAtLogin_->onToggle = [this](bool on) { settings_.setLaunchAtLogin(on); };
    automaticUpdates_->onToggle = [this](bool on) { updater_.setAutomaticallyChecks(on); };
    QObject::connect(languageButton_, &QPushButton::clicked, this, [open = std::move(openLanguageSettings)] {
        // Calling an empty function would throw, and code can still click a hidden button.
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
    languageName_->setText(text("settings.language.current"));
    // The C locale is what holds when no variable names one.
    const std::string locale = L10n::userLocaleName();
    languageNote_->setText(format("settings.language.help %@", QString::fromStdString(locale.empty() ? "C" : locale)));
}

}  // namespace quarn
