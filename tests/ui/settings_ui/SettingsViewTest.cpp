#include "settings_ui/SettingsView.hpp"

#include "settings_ui/CaptionText.hpp"
#include "settings_ui/CursorSection.hpp"
#include "settings_ui/DevicesSection.hpp"
#include "settings_ui/GeneralCard.hpp"
#include "settings_ui/ModeCard.hpp"
#include "settings_ui/PhoneSection.hpp"
#include "settings_ui/PopUpMenu.hpp"
#include "settings_ui/RemoteAddressCard.hpp"
#include "settings_ui/SegmentedTabs.hpp"
#include "settings_ui/SettingsHeader.hpp"
#include "settings_ui/SmallSwitch.hpp"
#include "settings_ui/SwitchRow.hpp"
#include "settings_ui/SwitchingSection.hpp"
#include "SettingsViewFixture.hpp"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>

namespace quarn {
namespace {

using Status = ExtendedDisplay::Status;

class SettingsViewTest : public testing::SettingsViewFixture {};

TEST_F(SettingsViewTest, ElementsAppearInOrderOnlyWhileTheyHaveSomethingToShow)
{
    SettingsView& v = makeView();
    EXPECT_EQ(v.presentElements(), (std::vector<QWidget*>{&v.header(), &v.modeCard(), &v.switchingSection(),
                                                          &v.cursorSection(), &v.generalCard()}));

    addresses = {"100.64.1.2", "10.8.0.5"};
    auto phone = connectPhone();
    phone->sendSettings(patch([](RemoteSettings& s) { s.trackpadSpeed = 1.5; }));
    pump();
    v.refresh();
    EXPECT_EQ(v.presentElements(),
              (std::vector<QWidget*>{&v.header(), &v.modeCard(), &v.phoneSection(), &v.switchingSection(),
                                     &v.cursorSection(), &v.remoteAddressCard(), &v.devicesSection(),
                                     &v.generalCard()}));
    EXPECT_EQ(v.remoteAddressCard().address().text(), "100.64.1.2");

    // The phone leaves: its own settings go; it stays paired.
    phone->close();
    pump();
    addresses.clear();
    v.refresh();
    EXPECT_EQ(v.presentElements(), (std::vector<QWidget*>{&v.header(), &v.modeCard(), &v.switchingSection(),
                                                          &v.cursorSection(), &v.devicesSection(), &v.generalCard()}));
}

TEST_F(SettingsViewTest, HeaderShowsTheVersionOrADash)
{
    QCoreApplication::setApplicationVersion("");
    makeView();
    EXPECT_EQ(view->header().name().text(), "KALVENO Quarn");
    EXPECT_EQ(view->header().version().text(), QString::fromUtf8("Version \u2014"));
    // As the program sets it.
    QCoreApplication::setApplicationVersion(QUARN_VERSION);
    view->refresh();
    EXPECT_EQ(view->header().version().text(), QString("Version ") + QUARN_VERSION);
    EXPECT_FALSE(QString(QUARN_VERSION).isEmpty());
    QCoreApplication::setApplicationVersion("");
}

TEST_F(SettingsViewTest, ModeFollowsTheCoordinatorAndSwitchesIt)
{
    ModeCard& card = makeView().modeCard();
    EXPECT_EQ(card.mode().current(), 0);
    EXPECT_TRUE(card.note().isHidden());

    card.mode().choose(1);
    pump();
    EXPECT_EQ(display->status(), Status::waiting);
    EXPECT_EQ(card.mode().current(), 1);
    EXPECT_FALSE(card.note().isHidden());
    EXPECT_EQ(card.note().text().toStdString(), L10n::text("settings.extended.waiting"));

    // A change made elsewhere (the status menu) shows at once.
    display->usePhoneControl();
    pump();
    EXPECT_EQ(card.mode().current(), 0);
    EXPECT_TRUE(card.note().isHidden());
}

TEST_F(SettingsViewTest, ModeTextsFollowThePhoneKind)
{
    ModeCard& card = makeView().modeCard();
    display->useExtended(false);
    struct Case {
        PhoneKind kind;
        const char* control;
        const char* note;
    } cases[] = {
        {PhoneKind::duo, "settings.mode.control", "settings.extended.waiting"},
        {PhoneKind::fold, "settings.mode.control.phone", "settings.extended.waiting.phone"},
    };
    for (const Case& c : cases) {
        DisplayLayout::phoneKind = c.kind;
        pump();
        view->refresh();
        EXPECT_EQ(card.mode().options().front().toStdString(), L10n::text(c.control));
        EXPECT_EQ(card.note().text().toStdString(), L10n::text(c.note));
    }
}

TEST_F(SettingsViewTest, ExtendedSettingsBindBothWays)
{
    ModeCard& card = makeView().modeCard();
    EXPECT_EQ(card.quality().currentTitle().toStdString(), L10n::text("settings.quality.auto"));

    card.quality().choose(2);
    card.size().choose(0);
    card.notebookFit().control().click();
    EXPECT_EQ(settings.videoQuality(), VideoQuality::high);
    EXPECT_EQ(settings.displaySize(), DisplaySize::small);
    EXPECT_TRUE(settings.notebookFit());

    settings.setVideoQuality(VideoQuality::standard);
    settings.setDisplaySize(DisplaySize::large);
    settings.setNotebookFit(false);
    pump();
    EXPECT_EQ(card.quality().currentTitle().toStdString(), L10n::text("settings.quality.standard"));
    EXPECT_EQ(card.size().currentTitle().toStdString(), L10n::text("settings.display_size.large"));
    EXPECT_FALSE(card.notebookFit().isOn());
}

TEST_F(SettingsViewTest, ShowingTheModelsWritesNothing)
{
    int writes = 0;
    settings.addObserver([&](Settings::Property) { ++writes; });
    makeView();
    settings.setDuoSpan(9000);  // outside the slider's range
    settings.setMouseSpeed(0);
    writes = 0;
    pump();
    view->refresh();
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(settings.duoSpan(), 9000);
    EXPECT_EQ(settings.mouseSpeed(), 0);
}

TEST_F(SettingsViewTest, PopUpMenuWithoutAMatchShowsNoTitle)
{
    PopUpMenu menu;
    menu.setOptions({"a", "b"});
    menu.setCurrent(-1);
    EXPECT_EQ(menu.currentTitle(), "");
    int chosen = -1;
    menu.onChoose = [&](int index) {
        chosen = index;
        menu.setCurrent(index);
    };
    menu.choose(1);
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(menu.currentTitle(), "b");
}

TEST_F(SettingsViewTest, GeneralCardShowsUpdatesOnlyWhenAvailable)
{
    for (bool available : {false, true}) {
        updaterAvailable = available;
        GeneralCard& card = makeView().generalCard();
        EXPECT_EQ(card.automaticUpdates().isHidden(), !available);
        if (available) {
            EXPECT_TRUE(card.automaticUpdates().isOn());
            card.automaticUpdates().control().click();
            EXPECT_FALSE(updater->automaticallyChecks());
            EXPECT_FALSE(automaticUpdates);  // the engine's own switch
            updater->setAutomaticallyChecks(true);
            pump();
            EXPECT_TRUE(card.automaticUpdates().isOn());
        }
    }
}

TEST_F(SettingsViewTest, GeneralCardBindsLaunchAtLoginAndOpensLanguageSettings)
{
    GeneralCard& card = makeView().generalCard();
    card.launchAtLogin().control().click();
    EXPECT_TRUE(settings.launchAtLogin());
    EXPECT_TRUE(sim.loginItems->enabled);
    settings.setLaunchAtLogin(false);
    pump();
    EXPECT_FALSE(card.launchAtLogin().isOn());
    card.languageButton().click();
    EXPECT_EQ(languageOpens, 1);
}

TEST_F(SettingsViewTest, RemoteAddressIsCopiedAloneAndUnchanged)
{
    addresses = {"fd7a:115c:a1e0::1", "100.64.0.9"};
    RemoteAddressCard& card = makeView().remoteAddressCard();
    EXPECT_EQ(card.address().text(), "fd7a:115c:a1e0::1");
    EXPECT_TRUE(card.address().textInteractionFlags() & Qt::TextSelectableByMouse);
    QApplication::clipboard()->setText("something else");
    card.copyButton().click();
    card.copyButton().click();
    EXPECT_EQ(QApplication::clipboard()->text(), "fd7a:115c:a1e0::1");
}

}  // namespace
}  // namespace quarn
