/*
 * Checks the settings section for a connected phone against an in-memory phone: what it shows for
 * given settings, and which messages an edit sends back. Each test has the phone report its
 * settings, builds the view, edits controls and then compares the messages the phone received.
 * Jobs and window refreshes run only when pumped, so the tests decide when a change arrives.
 */
#include "settings_ui/PhoneSection.hpp"

#include "SettingsViewFixture.hpp"
#include "settings_ui/PopUpMenu.hpp"
#include "settings_ui/SliderRow.hpp"
#include "settings_ui/SmallSwitch.hpp"
#include "settings_ui/SwitchRow.hpp"

#include <QSlider>

namespace quarn {
namespace {

using testing::PhoneApp;

class PhoneSectionTest : public testing::SettingsViewFixture {
protected:
    PhoneSection& sectionWith(const RemoteSettings& fromPhone)
    {
        // The settings must have reached the coordinator before the view is built, hence the pump
        // before makeView().
        phone = connectPhone();
        phone->sendSettings(fromPhone);
        pump();
        PhoneSection& section = makeView().phoneSection();
        // Taken last, so messages from connecting or building the view don't count as edits.
        sentBefore = settingsSent(*phone).size();
        return section;
    }

    // The settings messages sent since the section was made.
    std::vector<RemoteSettings> newlySent()
    {
        // Edits may still be queued, so run them before reading. The baseline stays put: a second
        // call returns the earlier edits again.
        pump();
        auto all = settingsSent(*phone);
        return {all.begin() + static_cast<long>(sentBefore), all.end()};
    }

    std::shared_ptr<PhoneApp> phone;
    size_t sentBefore = 0;
};

TEST_F(PhoneSectionTest, AbsentFieldsShowTheirDefaults)
{
    PhoneSection& section = sectionWith(patch([](RemoteSettings& s) { s.trackpadSpeed = 1.5; }));
    EXPECT_TRUE(section.notebook().isOn());
    EXPECT_TRUE(section.avoidCorners().isOn());
    EXPECT_TRUE(section.avoidCornersExtended().isOn());
    EXPECT_EQ(section.keyboard().currentTitle().toStdString(), L10n::text("settings.phone.keyboard.jis"));
    EXPECT_EQ(section.padStyle().currentTitle().toStdString(), L10n::text("settings.phone.pad_style.toggle"));
    // QSlider holds whole numbers, so a speed turned into a position and back may be slightly off.
    EXPECT_NEAR(section.trackpadSpeed().value(), 1.5, 0.002);
}

TEST_F(PhoneSectionTest, EachEditSendsAOneFieldPatchAndShowsOnceMerged)
{
    PhoneSection& section = sectionWith(patch([](RemoteSettings& s) {
        s.keyboardLayout = "US";
        s.padStyle = "mouse";
    }));
    EXPECT_EQ(section.keyboard().current(), 0);  // only "us" exactly is the US option
    EXPECT_EQ(section.padStyle().current(), 0);

    section.avoidCorners().control().click();
    section.keyboard().choose(1);
    section.padStyle().choose(1);
    section.trackpadSpeed().slider().setValue(1000);
    // Comparing the whole list also checks order and separation: four edits, four patches, each
    // with one field set. Slider position 1000 arrives as speed 2.0.
    EXPECT_EQ(newlySent(), (std::vector<RemoteSettings>{
                               patch([](RemoteSettings& s) { s.avoidCorners = false; }),
                               patch([](RemoteSettings& s) { s.keyboardLayout = "us"; }),
                               patch([](RemoteSettings& s) { s.padStyle = "both"; }),
                               patch([](RemoteSettings& s) { s.trackpadSpeed = 2.0; }),
                           }));
    EXPECT_FALSE(section.avoidCorners().isOn());
    EXPECT_EQ(section.keyboard().current(), 1);
    EXPECT_EQ(section.padStyle().current(), 1);

    // The phone changes one of them itself: shown at once.
    phone->sendSettings(patch([](RemoteSettings& s) { s.avoidCorners = true; }));
    pump();
    EXPECT_TRUE(section.avoidCorners().isOn());
}

TEST_F(PhoneSectionTest, WithNoPhoneConnectedAnEditIsDroppedAndTheControlSpringsBack)
{
    PhoneSection& section = sectionWith(patch([](RemoteSettings& s) {
        s.notebookEnabled = true;
        s.trackpadSpeed = 1.0;
    }));
    // The coordinator forgets the phone's settings once the phone is gone; the section would then
    // be removed. Until that refresh runs, an edit must not stick.
    phone->close();
    // Not pump(): that would also run the window's refresh and hide the section before the edits
    // below.
    main.runUntilIdle();
    ASSERT_FALSE(display->hasClient());
    section.notebook().control().click();
    section.trackpadSpeed().slider().setValue(0);
    EXPECT_TRUE(newlySent().empty());
    // Holds only after newlySent(), whose pump runs the pending refresh.
    EXPECT_TRUE(view->phoneSection().isHidden());
}

TEST_F(PhoneSectionTest, SpeedOutsideTheRangeShowsAtTheNearerEndAndSendsNothing)
{
    PhoneSection& section = sectionWith(patch([](RemoteSettings& s) { s.trackpadSpeed = 7.0; }));
    EXPECT_EQ(section.trackpadSpeed().slider().value(), section.trackpadSpeed().slider().maximum());
    // Moving the slider to its end for display must not count as an edit, or opening the view
    // would overwrite the phone's 7.0.
    EXPECT_TRUE(newlySent().empty());
}

}  // namespace
}  // namespace quarn
