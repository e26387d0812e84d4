/*
 * Drives the switching section of the settings view through its widgets and checks what reaches
 * the settings, and the other way round. A test builds the view with makeView(), then clicks,
 * moves the slider or feeds keys to the shortcut recorder. Stored values are read straight after
 * the action, while widgets that follow a settings change are read after pump() or refresh(). From
 * the fixture, beeps counts refused keys, and recordingCalls gets true when recording starts and
 * false when it ends.
 */
#include "settings_ui/SwitchingSection.hpp"

#include "SettingsViewFixture.hpp"
#include "platform/linux/XKeyMap.hpp"
#include "settings_ui/CaptionText.hpp"
#include "settings_ui/HotkeyRecorder.hpp"
#include "settings_ui/SliderRow.hpp"
#include "settings_ui/SmallSwitch.hpp"
#include "settings_ui/SwitchRow.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

namespace quarn {
namespace {

// Key codes in the numbering that Hotkey stores, which is not X's: a test that builds a Qt key
// event has to convert them with XKeyMap::xKeyCode first.
constexpr std::uint16_t kEscape = 53;
constexpr std::uint16_t kK = 40;
constexpr EventFlags kCapsLock = 0x10000;
constexpr EventFlags kShift = 0x20000;
constexpr EventFlags kControl = 0x40000;
constexpr EventFlags kCommand = 0x100000;
// A side-specific bit, as real events carry.
constexpr EventFlags kLeftShiftSide = 0x2;
// 0x1C0000 is kControl | kCommand plus 0x80000, so shift is the one of the four stored modifiers
// it lacks.
const Hotkey kDefaultHotkey{2, 0x1C0000};

class SwitchingSectionTest : public testing::SettingsViewFixture {
protected:
    // Goes through view, so makeView() has to come first in a test.
    SwitchingSection& section() { return view->switchingSection(); }
};

TEST_F(SwitchingSectionTest, RecorderRules)
{
    struct Case {
        const char* what;
        std::uint16_t keyCode;
        EventFlags flags;
        bool beeps;
        bool stillRecording;
        Hotkey after;
    } cases[] = {
        {"Escape alone cancels", kEscape, 0, false, false, kDefaultHotkey},
        {"Escape with caps lock cancels", kEscape, kCapsLock, false, false, kDefaultHotkey},
        {"Escape with shift is refused", kEscape, kShift | kLeftShiftSide, true, true, kDefaultHotkey},
        {"Escape with control is recorded", kEscape, kControl, false, false, Hotkey{kEscape, kControl}},
        {"a letter alone is refused", kK, 0, true, true, kDefaultHotkey},
        {"a letter with shift is refused", kK, kShift, true, true, kDefaultHotkey},
        {"only the four modifiers are stored", kK, kShift | kCommand | kCapsLock | kLeftShiftSide, false, false,
         Hotkey{kK, 0x120000}},
        {"the current shortcut is recorded again", 2, 0x1C0000, false, false, kDefaultHotkey},
    };
    makeView();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases share one view, so the shortcut a previous case recorded is put back before the
        // counters are cleared.
        settings.setHotkey(kDefaultHotkey);
        beeps = 0;
        recordingCalls.clear();
        view->recorder().startRecording();
        view->recorder().keyDown(c.keyCode, c.flags);
        EXPECT_EQ(beeps, c.beeps ? 1 : 0);
        EXPECT_EQ(view->recorder().isRecording(), c.stillRecording);
        EXPECT_EQ(view->recorder().hasMonitor(), c.stillRecording);
        EXPECT_EQ(settings.hotkey(), c.after);
        // A refused key leaves the recording open, so only its start has been reported; a
        // cancelled or stored one has reported the end as well.
        EXPECT_EQ(recordingCalls, c.stillRecording ? std::vector<bool>{true} : (std::vector<bool>{true, false}));
        // Ends the recording that a refused key leaves running, so that the next case starts from
        // idle.
        view->recorder().stopRecording();
    }
}

TEST_F(SwitchingSectionTest, RecorderTakesKeyPressesFromTheWholeApplicationAndConsumesThem)
{
    makeView();
    section().shortcutButton().click();
    EXPECT_EQ(section().shortcutLabel().text().toStdString(), L10n::text("settings.shortcut.prompt"));
    EXPECT_EQ(section().shortcutButton().text().toStdString(), L10n::text("common.cancel"));

    // Shift+Super+K with Caps Lock on, as the X server reports it.
    unsigned state = XKeyMap::kShiftMask | XKeyMap::kMod4Mask | XKeyMap::kLockMask;
    // The native fields carry the X keycode, the keysym and the X state. Caps Lock shows up in
    // that state alone, as Qt's modifiers have no flag for it.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::ShiftModifier | Qt::MetaModifier, *XKeyMap::xKeyCode(kK), 0x6b,
                    state);
    // Sent to the button rather than to the recorder: the key is recorded only if the recorder
    // watches the whole application.
    QApplication::sendEvent(&section().shortcutButton(), &press);
    EXPECT_EQ(settings.hotkey(), (Hotkey{kK, 0x120000}));
    EXPECT_FALSE(view->recorder().isRecording());
    pump();
    EXPECT_EQ(section().shortcutLabel().text().toStdString(), Hotkey({kK, 0x120000}).display());
    EXPECT_EQ(section().shortcutButton().text().toStdString(), L10n::text("settings.shortcut.change"));

    // Idle again: key presses go where they were going.
    QKeyEvent later(QEvent::KeyPress, Qt::Key_K, Qt::NoModifier, *XKeyMap::xKeyCode(kK), 0x6b, 0);
    QApplication::sendEvent(&section().shortcutButton(), &later);
    // A bare K would be refused with a beep if the recorder were still listening, so silence shows
    // that it let go.
    EXPECT_EQ(beeps, 0);
}

TEST_F(SwitchingSectionTest, ClosingTheWindowEndsRecordingOnce)
{
    makeView().show();
    section().shortcutButton().click();
    view->hide();
    EXPECT_FALSE(view->recorder().isRecording());
    EXPECT_FALSE(view->recorder().hasMonitor());
    // A second stop after the window has ended the recording must not report another false.
    view->recorder().stopRecording();
    EXPECT_EQ(recordingCalls, (std::vector<bool>{true, false}));
}

TEST_F(SwitchingSectionTest, EdgeSwitchingShowsTheArrangementAndReturnDistance)
{
    makeView();
    // isHidden() tells the block's own state even while the window is not shown; isVisible() would
    // need its parents shown too.
    EXPECT_FALSE(section().edgeBlock().isHidden());
    ASSERT_NE(section().arrangement(), nullptr);

    section().edgeSwitch().control().click();
    EXPECT_FALSE(settings.edgeSwitch());
    pump();
    EXPECT_TRUE(section().edgeBlock().isHidden());
    // The arrangement is null while edge switching is off, so it has to be fetched again after
    // each change.
    EXPECT_EQ(section().arrangement(), nullptr);

    settings.setEdgeSwitch(true);
    pump();
    EXPECT_FALSE(section().edgeBlock().isHidden());
    EXPECT_NE(section().arrangement(), nullptr);
    EXPECT_EQ(section().arrangement()->height(), 190);
}

TEST_F(SwitchingSectionTest, ReturnDistanceRunsAgainstTheSpan)
{
    makeView();
    QSlider& slider = section().returnDistance().slider();
    EXPECT_NEAR(section().returnDistance().value(), 3100, 4);
    slider.setValue(slider.maximum());
    // Slider and span run in opposite directions: the far right stores the short span of 300, the
    // far left the long one of 4000.
    EXPECT_EQ(settings.duoSpan(), 300);
    slider.setValue(slider.minimum());
    EXPECT_EQ(settings.duoSpan(), 4000);
}

TEST_F(SwitchingSectionTest, HelpTextsFollowThePhoneKind)
{
    makeView();
    for (auto [model, suffix] : {std::pair{"iPhone19,4", ""}, std::pair{"motorola razr 50", ".phone"}}) {
        settings.setPhoneModel(model);
        view->refresh();
        EXPECT_EQ(section().arrangementNote().text().toStdString(),
                  L10n::text(std::string("settings.arrangement.help") + suffix));
        EXPECT_EQ(section().returnDistanceHelp().text().toStdString(),
                  L10n::text(std::string("settings.return_distance.help") + suffix));
    }
}

}  // namespace
}  // namespace quarn
