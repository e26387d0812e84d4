/*
 * Lists the phone's settings in one card and turns each edit into a patch. A control's callback
 * gives send() a small function that writes one field; send() passes the patch to the coordinator,
 * and refresh() then fills the controls again from the coordinator's copy. The section stores no
 * values itself, so refresh() must run whenever that copy changes.
 */
#include "settings_ui/PhoneSection.hpp"

#include "display/ExtendedDisplay.hpp"
#include "settings_ui/CaptionText.hpp"
#include "settings_ui/Card.hpp"
#include "settings_ui/Divider.hpp"
#include "settings_ui/LocalText.hpp"
#include "settings_ui/PopUpMenu.hpp"
#include "settings_ui/SliderRow.hpp"
#include "settings_ui/SwitchRow.hpp"

namespace quarn {

using LocalText::text;

namespace {

// The fallback speed of 1.0 in refresh() has to stay within this range.
constexpr double kSlowestTrackpad = 0.5;
constexpr double kFastestTrackpad = 2.0;
// Menu options: index 0 is the false option, 1 the true one.
constexpr int kTrue = 1;

}  // namespace

PhoneSection::PhoneSection(ExtendedDisplay& extended, QWidget* parent)
    : Section(parent),
      extended_(extended),
      notebook_(new SwitchRow),
      avoidCorners_(new SwitchRow),
      avoidCornersExtended_(new SwitchRow),
      keyboard_(new PopUpMenu),
      keyboardRow_(new Row(keyboard_)),
      padStyle_(new PopUpMenu),
      padStyleRow_(new Row(padStyle_)),
      trackpadSpeed_(new SliderRow(kSlowestTrackpad, kFastestTrackpad)),
      help_(CaptionText::note())
{
    // Dividers stand between the settings; the help note follows the last one without a divider.
    for (QWidget* child : std::initializer_list<QWidget*>{notebook_, new Divider, avoidCorners_, new Divider,
                                                          avoidCornersExtended_, new Divider, keyboardRow_, new Divider,
                                                          padStyleRow_, new Divider, trackpadSpeed_, help_}) {
        card().add(child);
    }
    notebook_->onToggle = [this](bool on) { send([on](RemoteSettings& p) { p.notebookEnabled = on; }); };
    avoidCorners_->onToggle = [this](bool on) { send([on](RemoteSettings& p) { p.avoidCorners = on; }); };
    avoidCornersExtended_->onToggle = [this](bool on) {
        send([on](RemoteSettings& p) { p.avoidCornersExtended = on; });
    };
    keyboard_->onChoose = [this](int index) {
        // Index 1 writes "us" and index 0 "jis". refresh() maps the values back the same way, so
        // the order of the titles there and both mappings must change together.
        send([index](RemoteSettings& p) { p.keyboardLayout = index == kTrue ? "us" : "jis"; });
    };
    padStyle_->onChoose = [this](int index) {
        // The same pairing as for the keyboard: index 1 is "both", index 0 is "toggle".
        send([index](RemoteSettings& p) { p.padStyle = index == kTrue ? "both" : "toggle"; });
    };
    trackpadSpeed_->onChange = [this](double speed) { send([speed](RemoteSettings& p) { p.trackpadSpeed = speed; }); };
}

void PhoneSection::send(const std::function<void(RemoteSettings&)>& set)
{
    // The patch starts out fresh for each edit, so `set` decides alone which field it carries.
    // Copying the shown settings into it would send the unedited fields along too.
    RemoteSettings patch;
    set(patch);
    extended_.sendPhone(patch);
    // Shows what the coordinator holds now: the new value once merged, else the old one again.
    refresh();
}

void PhoneSection::refresh()
{
    // Set ahead of the check, so the section has its title even while there are no settings.
    setTitle(text("settings.section.phone"));
    const auto& shown = extended_.phoneSettings();
    if (!shown) return;
    notebook_->setTitle(text("settings.phone.notebook"));
    // A switch whose field is absent from the settings shows as on; this holds for all three
    // switches.
    notebook_->setOn(shown->notebookEnabled.value_or(true));
    avoidCorners_->setTitle(text("settings.phone.avoid_corners"));
    avoidCorners_->setOn(shown->avoidCorners.value_or(true));
    avoidCornersExtended_->setTitle(text("settings.phone.avoid_corners_extended"));
    avoidCornersExtended_->setOn(shown->avoidCornersExtended.value_or(true));
    keyboardRow_->setTitle(text("settings.phone.keyboard"));
    // The titles go in before the current index, because setCurrent() checks the index against the
    // titles the menu holds at that moment.
    keyboard_->setOptions({text("settings.phone.keyboard.jis"), text("settings.phone.keyboard.us")});
    // An absent or unfamiliar layout falls to index 0, the "jis" entry.
    keyboard_->setCurrent(shown->keyboardLayout == "us" ? 1 : 0);
    padStyleRow_->setTitle(text("settings.phone.pad_style"));
    padStyle_->setOptions({text("settings.phone.pad_style.toggle"), text("settings.phone.pad_style.both")});
    padStyle_->setCurrent(shown->padStyle == "both" ? 1 : 0);
    trackpadSpeed_->setTitle(text("settings.phone.trackpad_speed"));
    trackpadSpeed_->setEndTexts(text("settings.speed.slow"), text("settings.speed.fast"));
    // Without a reported speed the slider stands at 1.0, between the ends 0.5 and 2.0.
    trackpadSpeed_->setValue(shown->trackpadSpeed.value_or(1.0));
    help_->setText(text("settings.phone.help"));
}

}  // namespace quarn
