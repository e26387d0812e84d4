/*
 * Shows the mode tabs with a status note, then three settings with their help texts. Choices go
 * out through the callbacks set in the constructor, the mode to `ExtendedDisplay` and the rest to
 * `Settings`. State comes back through `refresh`, which reads both objects and rewrites the texts
 * and selections. Plain indices link the two directions, so the order of the options in `refresh`
 * must match the values behind them.
 */
#include "settings_ui/ModeCard.hpp"

#include "display/ExtendedDisplay.hpp"
#include "model/Settings.hpp"
#include "settings_ui/Animation.hpp"
#include "settings_ui/CaptionText.hpp"
#include "settings_ui/Divider.hpp"
#include "settings_ui/Fade.hpp"
#include "settings_ui/LocalText.hpp"
#include "settings_ui/PopUpMenu.hpp"
#include "settings_ui/SegmentedTabs.hpp"
#include "settings_ui/SwitchRow.hpp"

namespace quarn {

using namespace LocalText;

namespace {

// Tab positions, in the order in which `refresh` lists the titles.
constexpr int kPhoneControl = 0;
constexpr int kExtended = 1;
// A mode switch fades the status note in or out.
constexpr double kModeSwitchSeconds = 0.25;

// The key of the status note for a phone of that kind, none while the mode is off.
std::optional<std::string> noteKey(ExtendedDisplay::Status status, PhoneKind kind)
{
    // Only waiting and live have a separate wording: live gives "settings.extended.live.phone" for
    // a phone other than an iPhone, while needsPermission gives the same key for both.
    bool phone = isOtherThanIPhone(kind);
    switch (status) {
    case ExtendedDisplay::Status::off: return std::nullopt;
    case ExtendedDisplay::Status::waiting:
        return phone ? "settings.extended.waiting.phone" : "settings.extended.waiting";
    case ExtendedDisplay::Status::live: return phone ? "settings.extended.live.phone" : "settings.extended.live";
    case ExtendedDisplay::Status::needsPermission: return "settings.extended.permission";
    case ExtendedDisplay::Status::unavailable: return "settings.extended.unavailable";
    }
    // Reached only by a value outside the listed cases; leaving out a default lets the compiler
    // warn when a status is added.
    return std::nullopt;
}

}  // namespace

ModeCard::ModeCard(Settings& settings, ExtendedDisplay& extended, QWidget* parent)
    : Card(parent),
      settings_(settings),
      extended_(extended),
      mode_(new SegmentedTabs),
      modeRow_(new Row(mode_)),
      note_(CaptionText::note()),
      quality_(new PopUpMenu),
      qualityRow_(new Row(quality_)),
      qualityHelp_(CaptionText::note()),
      size_(new PopUpMenu),
      sizeRow_(new Row(size_)),
      sizeHelp_(CaptionText::note()),
      notebookFit_(new SwitchRow),
      notebookFitHelp_(CaptionText::note())
{
    // The list type is spelled out because the elements have different pointer types, from which
    // none could be deduced.
    for (QWidget* child :
         std::initializer_list<QWidget*>{modeRow_, note_, new Divider, qualityRow_, qualityHelp_, new Divider, sizeRow_,
                                         sizeHelp_, new Divider, notebookFit_, notebookFitHelp_}) {
        add(child);
    }
    // Keeps the note from appearing with the card before a status calls for it.
    note_->hide();
    mode_->onChoose = [this](int index) {
        // `refresh` has to run inside the animated change, because `Fade::setPresent` fades only
        // while an animation is current.
        Animation::run(Animation::easeOut(kModeSwitchSeconds), [this, index] {
            if (index == kExtended) {
                extended_.useExtended(true);
            } else {
                extended_.usePhoneControl();
            }
            // The tabs follow the status, which the choice may or may not have changed.
            refresh();
        });
    };
    // The menu's index picks the entry at the same place in `kAllVideoQualities`; sizes work
    // likewise.
    quality_->onChoose = [this](int index) { settings_.setVideoQuality(kAllVideoQualities.at(index)); };
    size_->onChoose = [this](int index) { settings_.setDisplaySize(kAllDisplaySizes.at(index)); };
    notebookFit_->onToggle = [this](bool on) { settings_.setNotebookFit(on); };
}

void ModeCard::refresh()
{
    modeRow_->setTitle(text("settings.mode"));
    mode_->setOptions({phoneText("settings.mode.control", settings_.phoneKind()), text("settings.mode.extended")});
    // Every status but off selects the extended tab, so waiting for a phone or lacking permission
    // already counts as extended.
    mode_->setCurrent(extended_.status() == ExtendedDisplay::Status::off ? kPhoneControl : kExtended);
    auto key = noteKey(extended_.status(), settings_.phoneKind());
    // When the mode goes off the old text is left alone, because the fading picture taken by
    // `setPresent` must still show it.
    if (key) note_->setText(text(*key));
    Fade::setPresent(*note_, key.has_value());

    qualityRow_->setTitle(text("settings.quality"));
    quality_->setOptions(
        {text("settings.quality.auto"), text("settings.quality.standard"), text("settings.quality.high")});
    // The enumerator's value is used directly as the option index, so reordering either the values
    // or the options would select the wrong entry.
    quality_->setCurrent(static_cast<int>(settings_.videoQuality()));
    qualityHelp_->setText(text("settings.quality.help"));

    sizeRow_->setTitle(text("settings.display_size"));
    size_->setOptions({text("settings.display_size.small"), text("settings.display_size.standard"),
                       text("settings.display_size.large")});
    size_->setCurrent(static_cast<int>(settings_.displaySize()));
    sizeHelp_->setText(text("settings.display_size.help"));

    notebookFit_->setTitle(text("settings.notebook_fit"));
    notebookFit_->setOn(settings_.notebookFit());
    notebookFitHelp_->setText(text("settings.notebook_fit.help"));
}

}  // namespace quarn
