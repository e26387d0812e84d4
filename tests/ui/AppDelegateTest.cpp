#include "AppDelegateFixture.hpp"

#include "base/L10n.hpp"
#include "dongle/Msg.hpp"
#include "model/DisplayLayout.hpp"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>

#include <gmock/gmock.h>

#include <signal.h>

#include <filesystem>

#include <string>
#include <vector>

namespace quarn {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Step = AppDelegate::LaunchStep;

std::string text(const std::string& key)
{
    return L10n::text(key);
}

// One line per item: its title, "(off)" when disabled, "✓" when checked; "---" for a separator.
std::vector<std::string> describe(const QMenu& menu)
{
    std::vector<std::string> lines;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator()) {
            lines.push_back("---");
            continue;
        }
        std::string line = action->text().toStdString();
        if (!action->isEnabled()) line += " (off)";
        if (action->isChecked()) line += " ✓";
        lines.push_back(line);
    }
    return lines;
}

class AppDelegateTest : public testing::AppDelegateFixture {
public:
    std::vector<std::string> openMenu()
    {
        QMenu& menu = *delegate->statusMenu();
        delegate->menuNeedsUpdate(menu);
        return describe(menu);
    }

    std::string control(bool enabled, bool checked = false)
    {
        std::string line = L10n::format("menu.control %@", {settings.hotkey().display()});
        return line + (enabled ? "" : " (off)") + (checked ? " ✓" : "");
    }
};

// What each launch step has left behind, recorded as the step ends.
struct Snapshot {
    bool mainMenu, statusItem, icon, serialChanged, bridge, displayWired, serialStarted, signals, tap, settingsWindow;
    bool operator==(const Snapshot&) const = default;
};

TEST_F(AppDelegateTest, LaunchRunsItsStepsInOrder)
{
    std::vector<std::pair<Step, Snapshot>> recorded;
    // A dongle is plugged in: once the link is started, its first tick finds it.
    dongle = std::make_unique<testing::DongleSimulator>(main, devices.path(), "cu.usbmodem1");
    delegate = std::make_unique<AppDelegate>(services());
    delegate->onLaunchStep = [&](Step step) {
        AppDelegate& d = *delegate;
        main.advance(0.1);
        recorded.push_back({step,
                            {d.mainMenu() != nullptr, d.statusItem() != nullptr, d.menuBarIcon() != nullptr,
                             bool(d.serial().onChange), d.hasBridge(), bool(display->onIconStateChange),
                             d.serial().state() != SerialLink::State::disconnected, d.hasSignalHandlers(),
                             sim.eventTap->created(), d.settingsWindow() != nullptr}});
    };
    delegate->applicationDidFinishLaunching();

    const std::vector<Step> order = {Step::mainMenu,       Step::statusItem,  Step::menuBarIcon, Step::serialChanged,
                                     Step::inputBridge,    Step::extendedDisplay, Step::updater, Step::serialStart,
                                     Step::signalHandlers, Step::iconUpdate,  Step::eventTap,    Step::firstRun};
    ASSERT_EQ(recorded.size(), order.size());
    // Each step's own effect appears at that step and not before.
    const std::vector<Snapshot> expected = {
        {true, false, false, false, false, false, false, false, false, false},
        {true, true, false, false, false, false, false, false, false, false},
        {true, true, true, false, false, false, false, false, false, false},
        {true, true, true, true, false, false, false, false, false, false},
        {true, true, true, true, true, false, false, false, false, false},
        {true, true, true, true, true, true, false, false, false, false},
        {true, true, true, true, true, true, false, false, false, false},
        {true, true, true, true, true, true, true, false, false, false},
        {true, true, true, true, true, true, true, true, false, false},
        {true, true, true, true, true, true, true, true, false, false},
        {true, true, true, true, true, true, true, true, true, false},
        {true, true, true, true, true, true, true, true, true, true},
    };
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(recorded[i].first, order[i]) << "step " << i;
        EXPECT_EQ(recorded[i].second, expected[i]) << "step " << i;
    }
    // Updates of the icon reach it from the coordinator and the bridge.
    EXPECT_TRUE(delegate->bridge().onChange);
    EXPECT_TRUE(delegate->bridge().edgeBlocked);
    EXPECT_FALSE(delegate->bridge().edgeBlocked());
}

TEST_F(AppDelegateTest, FirstLaunchOpensTheSettingsOnce)
{
    launch();
    ASSERT_NE(delegate->settingsWindow(), nullptr);
    EXPECT_TRUE(delegate->settingsWindow()->isVisible());
    EXPECT_TRUE(sim.defaults->boolean(AppDelegate::kDidShowSettingsKey));
    // The main menu now lives in the window's menu bar.
    EXPECT_EQ(delegate->mainMenu(), delegate->settingsWindow()->menuBar());

    delegate.reset();
    launch();
    EXPECT_EQ(delegate->settingsWindow(), nullptr);

    // Without a tray the window opens at every launch, so that the menu stays reachable.
    delegate.reset();
    trayAvailable = false;
    launch();
    ASSERT_NE(delegate->settingsWindow(), nullptr);
    EXPECT_TRUE(delegate->settingsWindow()->isVisible());
}

TEST_F(AppDelegateTest, StatusMenuFollowsDongleTapAndMode)
{
    sim.defaults->set(AppDelegate::kDidShowSettingsKey, true);
    launch();
    const std::vector<std::string> tail = {
        "---", text("menu.settings"), text("menu.unpair") + " (off)", "---", text("menu.quit")};

    // No dongle: no phone line, control and unpair disabled.
    std::vector<std::string> expected = {text("menu.dongle.missing") + " (off)", "---", control(false),
                                         text("settings.mode.extended")};
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(openMenu(), expected);

    // Dongle ready, phone not linked: the phone line, control still disabled, unpair enabled.
    plugDongle({0x00, 0x04, 0x00}, SerialLink::BleState::none);
    std::vector<std::string> menu = openMenu();
    EXPECT_THAT(std::vector(menu.begin(), menu.begin() + 4),
                ElementsAre(text("menu.dongle.ready") + " (off)", text("menu.iphone.disconnected") + " (off)", "---",
                            control(false)));
    EXPECT_EQ(menu[menu.size() - 3], text("menu.unpair"));

    // Another kind of phone takes the ".phone" texts.
    DisplayLayout::phoneKind = PhoneKind::otherPhone;
    menu = openMenu();
    DisplayLayout::phoneKind = PhoneKind::iPhone;
    EXPECT_EQ(menu[1], text("menu.iphone.disconnected.phone") + " (off)");
    EXPECT_EQ(menu[3], L10n::format("menu.control.phone %@", {settings.hotkey().display()}) + " (off)");

    // Phone secured: control enabled; in duo mode it is checked.
    dongle->setPongPayload({0x02, 0x04, 0x01});
    tickUntil([&] { return delegate->serial().ble() == SerialLink::BleState::secured; }, 40);
    delegate->toggleMode();
    menu = openMenu();
    EXPECT_EQ(menu[1], text("menu.iphone.connected") + " (off)");
    EXPECT_EQ(menu[3], control(true, true));
    delegate->toggleMode();

    // Extended display on: checked.
    delegate->selectExtended();
    main.runUntilIdle();
    menu = openMenu();
    EXPECT_EQ(menu[4], text("settings.mode.extended") + " ✓");

    // The menu as the user sees it, beside the test program for review.
    QMenu& shown = *delegate->statusMenu();
    shown.adjustSize();
    shown.grab().save(QString::fromStdString((std::filesystem::current_path() / "status-menu.png").string()));
}

TEST_F(AppDelegateTest, MissingPermissionAsksOnceAndRetriesEveryTwoSeconds)
{
    sim.defaults->set(AppDelegate::kDidShowSettingsKey, true);
    sim.inputAccess->controlGranted = false;
    launch();

    // The alert and both system prompts, once; the retries wait for the answer.
    ASSERT_EQ(sim.alerts->asked().size(), 1u);
    EXPECT_EQ(sim.alerts->asked()[0].title, text("perm.title"));
    EXPECT_EQ(sim.inputAccess->listenRequests(), 1);
    EXPECT_EQ(sim.inputAccess->controlPrompts(), 1);
    EXPECT_FALSE(delegate->permissionTimerRunning());
    // The menu offers the privacy settings, and control is off even with a ready phone.
    std::vector<std::string> menu = openMenu();
    EXPECT_EQ(menu[1], text("menu.perm.needed") + " (off)");
    EXPECT_EQ(menu[2], text("menu.perm.open"));

    sim.alerts->answer(true);
    EXPECT_THAT(sim.inputAccess->openedSettings(), ElementsAre("Privacy_Accessibility"));
    EXPECT_TRUE(delegate->permissionTimerRunning());

    main.advance(10);
    EXPECT_FALSE(sim.eventTap->created());
    EXPECT_TRUE(delegate->permissionTimerRunning());

    // Granted: the next tick, within 2 s, starts the tap; the timer is gone, the icon updated.
    sim.inputAccess->controlGranted = true;
    main.advance(1.9);
    EXPECT_FALSE(sim.eventTap->created());
    main.advance(0.2);
    EXPECT_TRUE(sim.eventTap->created());
    EXPECT_FALSE(delegate->permissionTimerRunning());
    EXPECT_EQ(sim.alerts->asked().size(), 1u);
    EXPECT_FALSE(openMenu()[1] == text("menu.perm.needed") + " (off)");
}

TEST_F(AppDelegateTest, GrantedPermissionStartsTheTapWithoutAlertOrTimer)
{
    sim.defaults->set(AppDelegate::kDidShowSettingsKey, true);
    launch();
    EXPECT_TRUE(sim.eventTap->created());
    EXPECT_TRUE(sim.alerts->asked().empty());
    EXPECT_FALSE(delegate->permissionTimerRunning());
}

TEST_F(AppDelegateTest, SettingsWindowIsSizedToTheScreenAndKeptAcrossOpenings)
{
    struct Case {
        std::optional<int> visibleHeight;
        QSize size;
    };
    for (const Case& c : std::vector<Case>{{1000, {520, 860}}, {800, {520, 720}}, {std::nullopt, {520, 820}}}) {
        EXPECT_EQ(AppDelegate::settingsWindowSize(c.visibleHeight), c.size);
    }

    sim.defaults->set(AppDelegate::kDidShowSettingsKey, true);
    for (int height : {1000, 800}) {
        screenHeight = height;
        launch();
        delegate->openSettings();
        SettingsWindow* window = delegate->settingsWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->size(), AppDelegate::settingsWindowSize(height));
        EXPECT_EQ(window->minimumSize(), QSize(460, 320));
        EXPECT_EQ(window->windowTitle().toStdString(), text("settings.window_title"));
        delegate.reset();
    }

    launch();
    delegate->openSettings();
    SettingsWindow* first = delegate->settingsWindow();
    first->close();
    EXPECT_FALSE(first->isVisible());
    delegate->applicationShouldHandleReopen();
    EXPECT_EQ(delegate->settingsWindow(), first);
    EXPECT_TRUE(first->isVisible());
}

TEST_F(AppDelegateTest, SavedFrameReplacesTheCentredOneUnlessItIsImplausible)
{
    sim.defaults->set(AppDelegate::kDidShowSettingsKey, true);
    struct Case {
        std::string stored;
        bool restored;
    };
    for (const Case& c : std::vector<Case>{{"40 50 600 700", true},
                                          {"40 50 100 700", false},
                                          {"40 50 600", false},
                                          {"40 50 600 99999999", false},
                                          {"junk", false}}) {
        sim.defaults->set(AppDelegate::kSettingsFrameKey, c.stored);
        launch();
        delegate->openSettings();
        QRect frame = delegate->settingsWindow()->geometry();
        EXPECT_EQ(frame == QRect(40, 50, 600, 700), c.restored) << c.stored;
        if (!c.restored) {
            EXPECT_EQ(frame.size(), QSize(520, 860)) << c.stored;
        }
        delegate.reset();
    }
}

TEST_F(AppDelegateTest, OpeningTheSettingsReturnsControlFromThePhone)
{
    sim.defaults->set(AppDelegate::kDidShowSettingsKey, true);
    launch();
    plugDongle({0x02, 0x04, 0x01}, SerialLink::BleState::secured);
    delegate->toggleMode();
    ASSERT_EQ(delegate->bridge().mode(), InputBridge::Mode::duo);
    delegate->openSettings();
    EXPECT_EQ(delegate->bridge().mode(), InputBridge::Mode::local);

    // Becoming active in duo mode leaves the mouse detached; in local mode it is reattached.
    delegate->toggleMode();
    delegate->applicationDidBecomeActive();
    EXPECT_FALSE(sim.eventTap->mouseAssociated());
    delegate->toggleMode();
    sim.eventTap->dissociateMouse();
    delegate->applicationDidBecomeActive();
    EXPECT_TRUE(sim.eventTap->mouseAssociated());
}

TEST_F(AppDelegateTest, UnpairingAsksFirstAndSendsOnlyWhenConfirmed)
{
    sim.defaults->set(AppDelegate::kDidShowSettingsKey, true);
    launch();
    plugDongle({0x01, 0x04, 0x01}, SerialLink::BleState::connected);
    auto clearBondsSent = [&] {
        testing::pumpUntil(main, [] { return false; }, 0.05);
        int n = 0;
        for (const auto& frame : dongle->received()) n += frame.type == rawValue(Msg::clearBonds);
        return n;
    };

    delegate->clearBonds();
    ASSERT_EQ(sim.alerts->asked().size(), 1u);
    EXPECT_EQ(sim.alerts->asked()[0].title, text("unpair.title"));
    EXPECT_EQ(sim.alerts->asked()[0].confirm, text("unpair.confirm"));
    EXPECT_EQ(clearBondsSent(), 0);
    sim.alerts->answer(false);
    EXPECT_EQ(clearBondsSent(), 0);

    delegate->clearBonds();
    sim.alerts->answer(true);
    EXPECT_EQ(clearBondsSent(), 1);
}

TEST_F(AppDelegateTest, TerminationSignalReleasesInputAndEndsWithStatusZero)
{
    sim.defaults->set(AppDelegate::kDidShowSettingsKey, true);
    launch();
    plugDongle({0x02, 0x04, 0x01}, SerialLink::BleState::secured);
    delegate->toggleMode();
    ASSERT_EQ(delegate->bridge().mode(), InputBridge::Mode::duo);

    ::kill(::getpid(), SIGTERM);
    ASSERT_TRUE(testing::pumpUntil(main, [&] { return !exits.empty(); }));
    EXPECT_THAT(exits, ElementsAre(0));
    EXPECT_EQ(delegate->bridge().mode(), InputBridge::Mode::local);
    EXPECT_TRUE(sim.eventTap->mouseAssociated());
    EXPECT_TRUE(sim.cursorDisplay->visible());
}

TEST_F(AppDelegateTest, EveryWayOfEndingRemovesThePhonesDisplayFirst)
{
    sim.defaults->set(AppDelegate::kDidShowSettingsKey, true);
    launch();
    const std::size_t physical = sim.windowServer->onlineDisplays().size();
    auto phone = remembered();
    // Quitting from the menu, then each termination signal, each during a live session.
    for (int way : {0, SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(way);
        ASSERT_EQ(display->status(), ExtendedDisplay::Status::live);
        ASSERT_EQ(sim.windowServer->onlineDisplays().size(), physical + 1);
        const std::size_t ended = exits.size();
        if (way == 0) {
            delegate->quit();
        } else {
            ::kill(::getpid(), way);
            ASSERT_TRUE(testing::pumpUntil(main, [&] { return exits.size() > ended; }));
        }
        EXPECT_EQ(sim.windowServer->onlineDisplays().size(), physical);
        // The program would be gone now; here the phone starts the next session.
        phone->sendHello(helloFrom("Aki の iPhone"));
        settle();
    }
    EXPECT_THAT(exits, ElementsAre(0, 0, 0));
}

TEST_F(AppDelegateTest, IconFollowsModeTapAndExtendedDisplay)
{
    sim.defaults->set(AppDelegate::kDidShowSettingsKey, true);
    reduceMotion = true;
    launch();
    MenuBarIcon& icon = *delegate->menuBarIcon();
    // Tap but no dongle: dimmed.
    EXPECT_TRUE(icon.dimmed());
    plugDongle({0x02, 0x04, 0x01}, SerialLink::BleState::secured);
    EXPECT_FALSE(icon.dimmed());
    delegate->toggleMode();
    EXPECT_EQ(icon.progress(), 1);
    delegate->toggleMode();
    EXPECT_EQ(icon.progress(), 0);
    // Losing the dongle dims it again.
    dongle->unplug();
    tickUntil([&] { return delegate->serial().state() != SerialLink::State::ready; }, 40);
    EXPECT_TRUE(icon.dimmed());
}

}  // namespace
}  // namespace quarn
