/*
 * Ties the serial link, input bridge, menus, extended display and settings window together and
 * runs them from launch to exit. Launch installs callbacks before it restores the display and
 * starts the serial link, reporting each step as it finishes. The bridge and the settings window
 * are made on first use, so other code reaches the bridge through bridge(). Quitting, termination
 * signals and Qt's own shutdown all pass through release(), which hands input back and ends the
 * display session.
 */
#include "app/AppDelegate.hpp"

#include "app/PhoneControl.hpp"
#include "base/L10n.hpp"
#include "model/PhysicalDisplays.hpp"
#include "model/Settings.hpp"
#include "settings_ui/LanguageSettings.hpp"
#include "settings_ui/SettingsView.hpp"

#include <QCoreApplication>
#include <QGuiApplication>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include <signal.h>

namespace quarn {

namespace {

constexpr std::initializer_list<int> kTerminationSignals = {SIGTERM, SIGINT, SIGHUP};

constexpr int kWindowWidth = 520;
constexpr int kWindowMaxHeight = 860;
constexpr int kWindowHeightWithoutScreen = 820;
constexpr int kScreenMargin = 80;
constexpr QSize kWindowMinimum(460, 320);
// A stored frame larger than any X screen is not ours to restore.
constexpr int kLargestFrame = 32767;

}  // namespace

// The initializers read services_, not the moved-from parameter, so services_ must be declared
// before the members built from it. Those members get callbacks in place of the bridge, which is
// looked up when a callback runs.
AppDelegate::AppDelegate(Services services)
    : services_(std::move(services)),
      serial_(services_.main, services_.clock, services_.platform.serialPorts, services_.serialDevices,
              {[this] { return services_.settings().phoneModel(); },
               [this](const std::string& model) { services_.settings().setPhoneModel(model); }}),
      cursor_(services_.platform.cursorDisplay),
      permission_(services_.main, services_.platform.inputAccess, services_.platform.alerts,
                  {.startTap = [this] { return bridge().startTap(); },
                   .tapStarted = [this] { menus_.updateIcon(); },
                   .phoneKind = [this] { return services_.settings().phoneKind(); }}),
      menus_({.main = services_.main,
              .clock = services_.clock,
              .serial = serial_,
              .bridge = [this]() -> InputBridge& { return bridge(); },
              .settings = services_.settings,
              .extendedDisplay = services_.extendedDisplay,
              .updater = services_.updater,
              .permission = permission_,
              .alerts = services_.platform.alerts,
              .trayAvailable = services_.trayAvailable,
              .reduceMotion = services_.reduceMotion,
              .screenColourBehind = services_.screenColourBehind},
             {.openSettings = [this] { openSettings(); },
              .quit = [this] { quit(); },
              .settingsWindow = [this] { return settingsWindow_.get(); }}),
      context_(std::make_unique<QObject>())
{
    // Without a QGuiApplication neither connection is made, and release() then runs only through
    // quit() or a signal. Destroying context_ drops both connections.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QObject::connect(app, &QGuiApplication::applicationStateChanged, context_.get(),
                         [this](Qt::ApplicationState state) {
                             if (state == Qt::ApplicationActive) applicationDidBecomeActive();
                         });
        QObject::connect(app, &QCoreApplication::aboutToQuit, context_.get(), [this] { applicationWillTerminate(); });
    }
}

AppDelegate::~AppDelegate() = default;

QMenuBar* AppDelegate::mainMenu() const
{
    // Building the window moves the menu bar into it, so the window is asked first and menus_ only
    // before that.
    if (settingsWindow_) return settingsWindow_->menuBar();
    return menus_.mainMenu();
}

InputBridge& AppDelegate::bridge()
{
    // Created on first use; creating it also makes the settings.
    if (!bridge_) {
        const Platform& desktop = platform();
        bridge_ = std::make_unique<InputBridge>(
            services_.main, services_.clock, serial_, services_.settings(), services_.log,
            InputBridge::Desktop{desktop.eventTap, desktop.eventPoster, desktop.systemSound, desktop.windowServer,
                                 desktop.powerSources},
            InputBridge::CursorHooks{[this] { cursor_.hide(); }, [this] { cursor_.show(); }});
    }
    return *bridge_;
}

void AppDelegate::step(LaunchStep done)
{
    if (onLaunchStep) onLaunchStep(done);
}

void AppDelegate::applicationDidFinishLaunching()
{
    // A process activity that keeps the program from being napped while idle sleep stays
    // allowed has no counterpart on Linux: nothing throttles a background process here, and
    // every inhibitor a desktop offers would also keep the system awake. It is left out.

    menus_.installMainMenu();
    step(LaunchStep::mainMenu);

    menus_.installStatusItem();
    step(LaunchStep::statusItem);

    menus_.installIcon();
    step(LaunchStep::menuBarIcon);

    // The serial link's changes reach the delegate only while it lives; the bridge may not exist
    // yet.
    PhoneControl::installSerialChanged(
        serial_, [this]() -> InputBridge& { return bridge(); },
        alive_.guard([this, serialChanged = services_.serialChanged] {
            menus_.updateIcon();
            if (serialChanged) serialChanged(serial_);
        }));
    step(LaunchStep::serialChanged);

    auto updateIcon = alive_.guard([this] { menus_.updateIcon(); });
    auto extended = services_.extendedDisplay;
    // The last callback tells the bridge whether the extended display is in use: every status but
    // off counts, including one still waiting for a phone.
    PhoneControl::installBridgeCallbacks(
        bridge(), updateIcon, [extended] { extended().usePhoneControl(); },
        [extended] { return extended().status() != ExtendedDisplay::Status::off; });
    step(LaunchStep::inputBridge);

    ExtendedDisplay& display = extendedDisplay();
    // Starts from the notices the caller supplied and replaces the four that need the bridge or
    // the icon; the others stay as given.
    ExtendedDisplay::Notices notices = services_.notices;
    notices.goHomeOnPhone = alive_.guard([this] { bridge().pressHomeOnPhone(); });
    notices.exitPhoneControl = alive_.guard([this] { bridge().exitDuo(); });
    notices.openPhoneApp = alive_.guard([this, extended] {
        // The condition is handed over as a function so that it is read when asked, not now: it
        // holds while the display is on and no client has connected.
        bridge().openReceiverApp(
            [extended] { return extended().status() != ExtendedDisplay::Status::off && !extended().hasClient(); });
    });
    notices.iconStateChanged = updateIcon;
    display.setNotices(std::move(notices));
    // Must precede restore(), so that the launch choice is already in the settings by then.
    // Without a launch choice the stored setting stays as it was.
    if (services_.extendedModeAtLaunch) services_.settings().setExtendedEnabled(*services_.extendedModeAtLaunch);
    display.restore();
    step(LaunchStep::extendedDisplay);

    services_.updater();
    step(LaunchStep::updater);

    // Started only after its change callback and the bridge's callbacks are installed, so even an
    // early change finds them in place.
    serial_.start();
    step(LaunchStep::serialStart);

    installSignalHandlers();
    step(LaunchStep::signalHandlers);

    menus_.updateIcon();
    step(LaunchStep::iconUpdate);

    permission_.startTapOrAsk();
    step(LaunchStep::eventTap);

    Defaults& defaults = *platform().defaults;
    // Without a tray host the window is the only way in, so it opens at once; a tray host that
    // starts later shows the icon then.
    const bool firstRun = !defaults.boolean(kDidShowSettingsKey);
    // Recorded before the window opens, so later launches with a tray stay in the tray.
    if (firstRun) defaults.set(kDidShowSettingsKey, true);
    if (firstRun || !services_.trayAvailable()) openSettingsOnItsOwn();
    step(LaunchStep::firstRun);
}

void AppDelegate::installSignalHandlers()
{
    // Ignored first, so that a signal can never end the process by its default action; the
    // watcher then receives it on the main queue.
    for (int signal : kTerminationSignals) ::signal(signal, SIG_IGN);
    SignalWatcher::Handlers handlers;
    // Control is handed back before the process exits. The exit function is copied into the
    // handler and called outside the guard, so it does not depend on the delegate.
    handlers.signal = [release = alive_.guard([this] { release(); }), exit = services_.exit](int) mutable {
        release();
        exit(0);
    };
    signalSources_ = std::make_unique<SignalWatcher>(services_.main, kTerminationSignals, std::move(handlers));
}

void AppDelegate::applicationShouldHandleReopen(std::optional<bool> extendedMode)
{
    // No value means a plain reopen, which shows the settings; true switches to the extended
    // display and false to phone control.
    if (!extendedMode) openSettings();
    else if (*extendedMode) extendedDisplay().useExtended(true);
    else extendedDisplay().usePhoneControl();
}

void AppDelegate::applicationDidBecomeActive()
{
    // In duo mode the mouse is left as the bridge has set it; in the other modes, coming to the
    // front associates it again.
    if (bridge().mode() == InputBridge::Mode::duo) return;
    platform().eventTap->associateMouse();
}

void AppDelegate::applicationWillTerminate()
{
    release();
}

void AppDelegate::quit()
{
    // Quitting also emits aboutToQuit, which leads to release() a second time, so whatever
    // release() does must bear repeating.
    release();
    QCoreApplication::quit();
}

void AppDelegate::release()
{
    PhoneControl::release(bridge(), *platform().eventTap, cursor_);
    extendedDisplay().endSession();
}

QSize AppDelegate::settingsWindowSize(std::optional<int> visibleHeight)
{
    // The margin comes off the screen height before the limits apply: 1080 gives 1000, capped to
    // 860; 900 gives 820; 300 gives 220, raised to the minimum of 320.
    int height =
        visibleHeight ? std::min(kWindowMaxHeight, *visibleHeight - kScreenMargin) : kWindowHeightWithoutScreen;
    return {kWindowWidth, std::max(height, kWindowMinimum.height())};
}

QRect AppDelegate::onScreen(const QRect& frame, const std::vector<QRect>& areas)
{
    // With no known screen there is nothing to fit to, so the frame is returned unchanged.
    if (areas.empty()) return frame;
    const QRect* best = &areas.front();
    long long bestOverlap = 0;
    for (const QRect& area : areas) {
        if (area.contains(frame)) return frame;
        QRect overlap = area.intersected(frame);
        long long size = overlap.isEmpty() ? 0 : static_cast<long long>(overlap.width()) * overlap.height();
        // The strict comparison keeps the earlier area on a tie, and a frame that overlaps no area
        // goes to the first one.
        if (size > bestOverlap) {
            bestOverlap = size;
            best = &area;
        }
    }
    // Shrinking comes first: std::clamp needs its upper bound not to lie below the lower one,
    // which holds only when the frame is no larger than the area.
    QRect placed(frame.topLeft(), frame.size().boundedTo(best->size()));
    // QRect::right() is the last pixel inside, hence the + 1. In an area from 0 to 1919, a frame
    // 520 wide at 1800 moves to 1919 + 1 - 520 = 1400.
    placed.moveLeft(std::clamp(placed.left(), best->left(), best->right() + 1 - placed.width()));
    placed.moveTop(std::clamp(placed.top(), best->top(), best->bottom() + 1 - placed.height()));
    return placed;
}

void AppDelegate::openSettings()
{
    // Opening the settings on request leaves duo mode first; the launch path calls
    // openSettingsOnItsOwn() directly and skips this.
    bridge().exitDuo();
    openSettingsOnItsOwn();
}

void AppDelegate::openSettingsOnItsOwn()
{
    if (!settingsWindow_) buildSettingsWindow();
    menus_.updateWindowStatus();
    // Shown, the window has its own taskbar entry; closed, the application is only its icon.
    settingsWindow_->show();
    settingsWindow_->raise();
    settingsWindow_->activateWindow();
}

void AppDelegate::buildSettingsWindow()
{
    settingsWindow_ = std::make_unique<SettingsWindow>();
    SettingsWindow& window = *settingsWindow_;
    window.setWindowTitle(QString::fromStdString(L10n::text("settings.window_title")));
    // Ownership of the menu bar passes from menus_ to the window here, which is why mainMenu()
    // asks the window from now on.
    window.setMenuBar(menus_.takeMainMenu().release());
    window.setMinimumSize(kWindowMinimum);
    const std::vector<QRect> screens = services_.visibleScreenAreas();
    std::optional<int> visibleHeight;
    if (!screens.empty()) visibleHeight = screens.front().height();
    window.resize(settingsWindowSize(visibleHeight));
    if (!screens.empty()) {
        QRect frame(QPoint(), window.size());
        // This centred place on the first screen is the fallback; restoreSettingsFrame() below
        // overrides it when a usable frame is stored.
        frame.moveCenter(screens.front().center());
        window.move(frame.topLeft());
    }
    restoreSettingsFrame();
    SettingsView::Services viewServices;
    // While the shortcut is re-recorded, the event tap lets the current one through.
    viewServices.setRecording = [this](bool on) { bridge().setHotkeySuspended(on); };
    viewServices.openLanguageSettings = LanguageSettings::opener();
    const Platform& desktop = platform();
    viewServices.beep = [sound = desktop.systemSound] {
        if (sound) sound->beep();
    };
    // The callback shares ownership of the display list, which keeps it alive after this method
    // returns.
    auto displays = std::make_shared<PhysicalDisplays>(desktop.windowServer, desktop.powerSources);
    viewServices.loadDisplays = [displays] { return displays->list(); };
    window.viewFrame().setWidget(
        new SettingsView(services_.settings(), extendedDisplay(), services_.updater(), std::move(viewServices)));
    // Set after the first placement, so the sizing and moving above is not reported to these
    // callbacks.
    window.onClose = [this] { windowWillClose(); };
    window.onFrameChange = [this] { saveSettingsFrame(); };
    window.onFrameKnown = [this] { keepFrameOnScreen(); };
}

void AppDelegate::keepFrameOnScreen()
{
    SettingsWindow& window = *settingsWindow_;
    const QRect frame = window.frameGeometry();
    const QRect fitted = onScreen(frame, services_.visibleScreenAreas());
    if (fitted == frame) return;
    // Fitting is done with the decorations included, but resize() takes the size without them.
    // With a 530x890 frame around a 520x860 window the border is 10x30, so fitting to a height of
    // 800 leaves 770 for the window.
    const QSize border = frame.size() - window.geometry().size();
    window.resize((fitted.size() - border).expandedTo(window.minimumSize()));
    // A top-level window's position is its frame's.
    window.move(fitted.topLeft());
}

void AppDelegate::windowWillClose()
{
    // Saving does nothing for a hidden window, so onClose has to be called while the window is
    // still visible.
    saveSettingsFrame();
    if (toldClosedWithoutTray_ || services_.trayAvailable()) return;
    // Set only when a close really happens without a tray, so the notice comes at most once per
    // run, and closing with a tray first does not use it up.
    toldClosedWithoutTray_ = true;
    if (services_.closedWithoutTray) services_.closedWithoutTray();
}

void AppDelegate::saveSettingsFrame()
{
    if (!settingsWindow_ || !settingsWindow_->isVisible()) return;
    // The geometry without decorations is stored, matching setGeometry() on restore, as four
    // numbers such as "100 80 520 820".
    QRect frame = settingsWindow_->geometry();
    std::ostringstream text;
    text << frame.x() << ' ' << frame.y() << ' ' << frame.width() << ' ' << frame.height();
    platform().defaults->set(kSettingsFrameKey, text.str());
}

void AppDelegate::restoreSettingsFrame()
{
    std::optional<std::string> stored = platform().defaults->string(kSettingsFrameKey);
    if (!stored) return;
    std::istringstream in(*stored);
    int x = 0, y = 0, width = 0, height = 0;
    // Text with fewer than four readable numbers is ignored, which leaves the default placement.
    if (!(in >> x >> y >> width >> height)) return;
    // Accepts widths from 460 and heights from 320, both up to 32767; outside that the whole
    // stored frame is dropped, not trimmed.
    auto fits = [](int value, int least) { return value >= least && value <= kLargestFrame; };
    if (!fits(width, kWindowMinimum.width()) || !fits(height, kWindowMinimum.height())) return;
    if (std::abs(x) > kLargestFrame || std::abs(y) > kLargestFrame) return;
    // A frame saved on a screen that is gone (the phone's display, a larger desktop) comes back
    // on one that is there.
    settingsWindow_->setGeometry(onScreen(QRect(x, y, width, height), services_.visibleScreenAreas()));
}

}  // namespace quarn
