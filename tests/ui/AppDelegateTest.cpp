#include "AppDelegateFixture.hpp"
#include "ReviewScreenshot.hpp"

#include "base/L10n.hpp"
#include "dongle/Msg.hpp"

#include "settings_ui/SettingsView.hpp"
#include "settings_ui/SwitchingSection.hpp"

#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>

#include <gmock/gmock.h>

#include <signal.h>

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
        QMenu& menu = *delegate->menus().statusMenu();
        delegate->menus().menuNeedsUpdate(menu);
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
        recorded.push_back(
            {step,
             {d.mainMenu() != nullptr, d.menus().statusItem() != nullptr, d.menus().menuBarIcon() != nullptr,
              bool(d.serial().onChange), d.hasBridge(), bool(display->notices().iconStateChanged),
              d.serial().state() != SerialLink::State::disconnected, d.hasSignalHandlers(), sim.eventTap->created(),
              d.settingsWindow() != nullptr}});
    };
    delegate->applicationDidFinishLaunching();

    const std::vector<Step> order = {Step::mainMenu,      Step::statusItem,  Step::menuBarIcon,
                                     Step::serialChanged, Step::inputBridge, Step::extendedDisplay,
                                     Step::updater,       Step::serialStart, Step::signalHandlers,
                                     Step::iconUpdate,    Step::eventTap,    Step::firstRun};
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

    // Without a tray host the window opens at every launch, at once, so that the menu stays
    // reachable.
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
    const std::vector<std::string> tail = {"---", text("menu.settings"), text("menu.unpair") + " (off)", "---",
                                           text("menu.quit")};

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
    settings.setPhoneModel("Pixel 9");
    menu = openMenu();
    settings.setPhoneModel("");
    EXPECT_EQ(menu[1], text("menu.iphone.disconnected.phone") + " (off)");
    EXPECT_EQ(menu[3], L10n::format("menu.control.phone %@", {settings.hotkey().display()}) + " (off)");

    // Phone secured: control enabled; in duo mode it is checked.
    dongle->setPongPayload({0x02, 0x04, 0x01});
    tickUntil([&] { return delegate->serial().ble() == SerialLink::BleState::secured; }, 40);
    delegate->menus().toggleMode();
    menu = openMenu();
    EXPECT_EQ(menu[1], text("menu.iphone.connected") + " (off)");
    EXPECT_EQ(menu[3], control(true, true));
    delegate->menus().toggleMode();

    // Extended display on: checked.
    delegate->menus().selectExtended();
    main.runUntilIdle();
    menu = openMenu();
    EXPECT_EQ(menu[4], text("settings.mode.extended") + " ✓");

    // The menu as the user sees it, for review.
    QMenu& shown = *delegate->menus().statusMenu();
    shown.adjustSize();
    EXPECT_TRUE(saveForReview(shown.grab().toImage(), "status-menu.png"));
}

// The notice and the retries are InputPermission's; here the menu follows them.
TEST_F(AppDelegateTest, MissingPermissionShowsInTheMenuUntilARetryStartsTheTap)
{
    sim.defaults->set(AppDelegate::kDidShowSettingsKey, true);
    sim.inputAccess->controlGranted = false;
    launch();
    ASSERT_EQ(sim.alerts->asked().size(), 1u);
    EXPECT_EQ(sim.alerts->asked()[0].title, text("perm.title"));
    // X11 has no privacy settings: the menu offers nothing to open. Control is off even with a
    // ready phone.
    std::vector<std::string> menu = openMenu();
    EXPECT_EQ(menu[1], text("menu.perm.needed") + " (off)");
    EXPECT_EQ(menu[2], "---");

    sim.alerts->answer(true);
    EXPECT_TRUE(delegate->permission().retrying());
    sim.inputAccess->controlGranted = true;
    main.advance(InputPermission::kRetrySeconds);
    EXPECT_TRUE(sim.eventTap->created());
    EXPECT_FALSE(delegate->permission().retrying());
    EXPECT_FALSE(openMenu()[1] == text("menu.perm.needed") + " (off)");
}

TEST_F(AppDelegateTest, WhereTheDesktopHasPrivacySettingsTheMenuOpensThem)
{
    sim.defaults->set(AppDelegate::kDidShowSettingsKey, true);
    sim.inputAccess->privacySettings = true;
    sim.inputAccess->controlGranted = false;
    launch();
    sim.alerts->answer(false);
    ASSERT_EQ(openMenu()[2], text("menu.perm.open"));
    delegate->menus().statusMenu()->actions()[2]->trigger();
    EXPECT_THAT(sim.inputAccess->openedSettings(), ElementsAre("Privacy_Accessibility"));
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
        screens = {QRect(0, 0, 1920, height)};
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

// A frame saved on a screen that is gone (the phone's display, a larger private desktop) opens
// wholly on a screen that is there, title bar and borders included, with its size kept where it
// fits. `expected` is where the window goes without a frame; with one it moves and shrinks by
// no more than the frame's borders.
TEST_F(AppDelegateTest, SavedFrameOffScreenOpensOnAScreen)
{
    sim.defaults->set(AppDelegate::kDidShowSettingsKey, true);
    const QRect main(0, 0, 1920, 1000), side(1920, 0, 1280, 1024);
    struct Case {
        std::vector<QRect> screens;
        std::string stored;
        QRect expected;
        QRect screen;
    };
    for (const Case& c : std::vector<Case>{
             {{main}, "1869 100 600 700", {1320, 100, 600, 700}, main},
             {{main}, "40 418 600 700", {40, 300, 600, 700}, main},
             {{main}, "-2600 50 600 700", {0, 50, 600, 700}, main},
             {{main}, "100 -900 600 700", {100, 0, 600, 700}, main},
             {{main}, "100 100 600 1400", {100, 0, 600, 1000}, main},
             {{main}, "100 100 9000 9000", {0, 0, 1920, 1000}, main},
             {{main, side}, "2000 100 600 700", {2000, 100, 600, 700}, side},
             {{main, side}, "3000 500 600 700", {2600, 324, 600, 700}, side},
             {{main, side}, "1700 100 600 700", {1920, 100, 600, 700}, side},
         }) {
        SCOPED_TRACE(c.stored);
        screens = c.screens;
        sim.defaults->set(AppDelegate::kSettingsFrameKey, c.stored);
        launch();
        delegate->openSettings();
        const SettingsWindow& window = *delegate->settingsWindow();
        const QRect frame = window.frameGeometry(), client = window.geometry();
        EXPECT_TRUE(c.screen.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        const QMargins border(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                              frame.bottom() - client.bottom());
        EXPECT_LE(std::abs(client.left() - c.expected.left()), border.left() + border.right());
        EXPECT_LE(std::abs(client.top() - c.expected.top()), border.top() + border.bottom());
        EXPECT_LE(c.expected.width() - client.width(), border.left() + border.right());
        EXPECT_LE(c.expected.height() - client.height(), border.top() + border.bottom());
        EXPECT_GE(c.expected.width(), client.width());
        delegate.reset();
    }
}

// A window that opens on its own at launch is not the user asking for the settings: phone
// control stays with the phone. A tray host that starts later leaves the window as it is.
TEST_F(AppDelegateTest, TheLaunchWindowLeavesPhoneControlAndATrayLaterLeavesTheWindow)
{
    sim.defaults->set(AppDelegate::kDidShowSettingsKey, true);
    launch();
    plugDongle({0x02, 0x04, 0x01}, SerialLink::BleState::secured);
    delegate->menus().toggleMode();
    ASSERT_EQ(delegate->bridge().mode(), InputBridge::Mode::duo);
    delegate->openSettingsOnItsOwn();
    ASSERT_NE(delegate->settingsWindow(), nullptr);
    EXPECT_TRUE(delegate->settingsWindow()->isVisible());
    EXPECT_EQ(delegate->bridge().mode(), InputBridge::Mode::duo);
    // Over the seconds after launch nothing takes it back.
    main.advance(10.0);
    EXPECT_EQ(delegate->bridge().mode(), InputBridge::Mode::duo);
    delegate->menus().toggleMode();

    delegate.reset();
    trayAvailable = false;
    launch();
    SettingsWindow* window = delegate->settingsWindow();
    ASSERT_NE(window, nullptr);
    trayAvailable = true;
    main.advance(10.0);
    delegate->menus().updateIcon();
    EXPECT_EQ(delegate->settingsWindow(), window);
    EXPECT_TRUE(window->isVisible());
}

// Without a tray the window's own menu carries the status menu's items, and its foot the
// dongle's and the phone's state.
TEST_F(AppDelegateTest, WithoutATrayTheWindowCarriesTheStatus)
{
    sim.defaults->set(AppDelegate::kDidShowSettingsKey, true);
    trayAvailable = false;
    launch();
    SettingsWindow* window = delegate->settingsWindow();
    ASSERT_NE(window, nullptr);
    QMenu* status = nullptr;
    for (QAction* action : window->menuBar()->actions()) {
        if (action->text().toStdString() == text("menu.status") && action->isVisible()) status = action->menu();
    }
    ASSERT_NE(status, nullptr);
    auto openStatus = [&] {
        Q_EMIT status->aboutToShow();
        return describe(*status);
    };
    EXPECT_EQ(openStatus(),
              (std::vector<std::string>{text("menu.dongle.missing") + " (off)", "---", control(false),
                                        text("settings.mode.extended"), "---", text("menu.unpair") + " (off)"}));
    EXPECT_EQ(window->statusLine().toStdString(), text("menu.dongle.missing"));

    plugDongle({0x02, 0x04, 0x01}, SerialLink::BleState::secured);
    std::vector<std::string> menu = openStatus();
    EXPECT_EQ(menu[0], text("menu.dongle.ready") + " (off)");
    EXPECT_EQ(menu[1], text("menu.iphone.connected") + " (off)");
    EXPECT_EQ(menu[3], control(true));
    EXPECT_EQ(menu.back(), text("menu.unpair"));
    EXPECT_EQ(window->statusLine().toStdString(),
              text("menu.dongle.ready") + "   ·   " + text("menu.iphone.connected"));
    // The items act as the tray's do.
    status->actions()[3]->trigger();
    EXPECT_EQ(delegate->bridge().mode(), InputBridge::Mode::duo);
    delegate->menus().toggleMode();
    status->actions().back()->trigger();
    ASSERT_EQ(sim.alerts->asked().size(), 1u);
    EXPECT_EQ(sim.alerts->asked()[0].title, text("unpair.title"));
    sim.alerts->answer(false);

    window->resize(520, 400);
    EXPECT_TRUE(saveForReview(window->grab().toImage(), "settings-window-without-tray.png"));

    // A tray that comes later takes the status back at the next change.
    trayAvailable = true;
    delegate->menus().updateIcon();
    EXPECT_TRUE(window->statusLine().isEmpty());
    EXPECT_FALSE(status->menuAction()->isVisible());
}

// With no tray the closed window leaves nothing on screen: the user is told once that the program
// still runs; with a tray the icon says so.
TEST_F(AppDelegateTest, ClosingTheWindowWithoutATrayTellsOnceThatTheProgramRuns)
{
    sim.defaults->set(AppDelegate::kDidShowSettingsKey, true);
    for (bool tray : {true, false}) {
        trayAvailable = tray;
        closedWithoutTrayNotices = 0;
        launch();
        delegate->openSettings();
        for (int i = 0; i < 2; ++i) {
            delegate->settingsWindow()->close();
            delegate->applicationShouldHandleReopen();
        }
        EXPECT_EQ(closedWithoutTrayNotices, tray ? 0 : 1) << "tray " << tray;
        delegate.reset();
    }
}

TEST_F(AppDelegateTest, ShortcutIsShownInTheDesktopsNotation)
{
    sim.defaults->set(AppDelegate::kDidShowSettingsKey, true);
    for (const char* language : {"en_US.UTF-8", "ja_JP.UTF-8"}) {
        ::setenv("LC_ALL", language, 1);
        launch();
        delegate->openSettings();
        QCoreApplication::processEvents();
        auto* view = dynamic_cast<SettingsView*>(delegate->settingsWindow()->viewFrame().widget());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->switchingSection().shortcutLabel().text(), "Ctrl+Alt+Super+D") << language;
        EXPECT_EQ(openMenu()[2], L10n::format("menu.control %@", {"Ctrl+Alt+Super+D"}) + " (off)") << language;
        delegate.reset();
    }
    ::unsetenv("LC_ALL");
    EXPECT_EQ(L10n::format("menu.control %@", {"Ctrl+Alt+Super+D"}), "Control the iPhone (Ctrl+Alt+Super+D)");
}

TEST_F(AppDelegateTest, OpeningTheSettingsReturnsControlFromThePhone)
{
    sim.defaults->set(AppDelegate::kDidShowSettingsKey, true);
    launch();
    plugDongle({0x02, 0x04, 0x01}, SerialLink::BleState::secured);
    delegate->menus().toggleMode();
    ASSERT_EQ(delegate->bridge().mode(), InputBridge::Mode::duo);
    delegate->openSettings();
    EXPECT_EQ(delegate->bridge().mode(), InputBridge::Mode::local);

    // Becoming active in duo mode leaves the mouse detached; in local mode it is reattached.
    delegate->menus().toggleMode();
    delegate->applicationDidBecomeActive();
    EXPECT_FALSE(sim.eventTap->mouseAssociated());
    delegate->menus().toggleMode();
    sim.eventTap->dissociateMouse();
    delegate->applicationDidBecomeActive();
    EXPECT_TRUE(sim.eventTap->mouseAssociated());
}

// A later launch that names a mode switches to it as the settings window's tabs do, and opens
// no window; one without opens the settings.
TEST_F(AppDelegateTest, ALaterLaunchWithAModeUsesItWithoutOpeningTheWindow)
{
    sim.defaults->set(AppDelegate::kDidShowSettingsKey, true);
    launch();
    ASSERT_EQ(display->status(), ExtendedDisplay::Status::off);
    delegate->applicationShouldHandleReopen(true);
    main.runUntilIdle();
    EXPECT_NE(display->status(), ExtendedDisplay::Status::off);
    EXPECT_TRUE(settings.extendedEnabled());
    delegate->applicationShouldHandleReopen(false);
    main.runUntilIdle();
    EXPECT_EQ(display->status(), ExtendedDisplay::Status::off);
    EXPECT_FALSE(settings.extendedEnabled());
    EXPECT_EQ(delegate->settingsWindow(), nullptr);
    delegate->applicationShouldHandleReopen();
    ASSERT_NE(delegate->settingsWindow(), nullptr);
    EXPECT_TRUE(delegate->settingsWindow()->isVisible());
}

TEST_F(AppDelegateTest, UnpairingAsksFirstAndSendsOnlyWhenConfirmed)
{
    sim.defaults->set(AppDelegate::kDidShowSettingsKey, true);
    launch();
    plugDongle({0x01, 0x04, 0x01}, SerialLink::BleState::connected);
    // The frames come in the order the link wrote them: once the ping of a later tick is
    // answered, a request to clear the bonds written before it has arrived too.
    auto clearBondsSent = [&] {
        int answered = dongle->pingsAnswered();
        main.advance(0.1);
        EXPECT_TRUE(testing::pumpUntil(main, [&] { return dongle->pingsAnswered() > answered; }));
        int n = 0;
        for (const auto& frame : dongle->received()) n += frame.type == rawValue(Msg::clearBonds);
        return n;
    };

    delegate->menus().clearBonds();
    ASSERT_EQ(sim.alerts->asked().size(), 1u);
    EXPECT_EQ(sim.alerts->asked()[0].title, text("unpair.title"));
    EXPECT_EQ(sim.alerts->asked()[0].confirm, text("unpair.confirm"));
    EXPECT_EQ(clearBondsSent(), 0);
    sim.alerts->answer(false);
    EXPECT_EQ(clearBondsSent(), 0);

    delegate->menus().clearBonds();
    sim.alerts->answer(true);
    EXPECT_EQ(clearBondsSent(), 1);
}

TEST_F(AppDelegateTest, TerminationSignalReleasesInputAndEndsWithStatusZero)
{
    sim.defaults->set(AppDelegate::kDidShowSettingsKey, true);
    launch();
    plugDongle({0x02, 0x04, 0x01}, SerialLink::BleState::secured);
    delegate->menus().toggleMode();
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
    MenuBarIcon& icon = *delegate->menus().menuBarIcon();
    // Tap but no dongle: dimmed.
    EXPECT_TRUE(icon.dimmed());
    plugDongle({0x02, 0x04, 0x01}, SerialLink::BleState::secured);
    EXPECT_FALSE(icon.dimmed());
    delegate->menus().toggleMode();
    EXPECT_EQ(icon.progress(), 1);
    delegate->menus().toggleMode();
    EXPECT_EQ(icon.progress(), 0);
    // Losing the dongle dims it again.
    dongle->unplug();
    tickUntil([&] { return delegate->serial().state() != SerialLink::State::ready; }, 40);
    EXPECT_TRUE(icon.dimmed());
}

}  // namespace
}  // namespace quarn
