#include "app/AppDelegate.hpp"

#include "app/PhoneControl.hpp"
#include "model/Settings.hpp"

#include <QCoreApplication>
#include <QGuiApplication>

#include <signal.h>

namespace quarn {

namespace {

constexpr std::initializer_list<int> kTerminationSignals = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

AppDelegate::AppDelegate(Services services)
    : services_(std::move(services)),
      serial_(services_.main, services_.clock, services_.platform.serialPorts, services_.serialDevices,
              {[this] { return services_.settings().phoneModel(); },
               [this](const std::string& model) { services_.settings().setPhoneModel(model); }}),
      cursor_(services_.platform.cursorDisplay),
      context_(std::make_unique<QObject>()),
      self_(std::make_shared<AppDelegate*>(this))
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QObject::connect(app, &QGuiApplication::applicationStateChanged, context_.get(), [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) applicationDidBecomeActive();
        });
        QObject::connect(app, &QCoreApplication::aboutToQuit, context_.get(), [this] { applicationWillTerminate(); });
    }
}

AppDelegate::~AppDelegate()
{
    permissionTimer_.cancel();
    // The window holds the main menu once it was built; the icon draws into the status item.
    menuBarIcon_.reset();
    statusItem_.reset();
    settingsWindow_.reset();
}

InputBridge& AppDelegate::bridge()
{
    // Created on first use; creating it also makes the settings.
    if (!bridge_) {
        const Platform& desktop = platform();
        bridge_ = std::make_unique<InputBridge>(
            services_.main, services_.clock, serial_, services_.settings(),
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

    installMainMenu();
    step(LaunchStep::mainMenu);

    statusMenu_ = std::make_unique<QMenu>();
    QObject::connect(statusMenu_.get(), &QMenu::aboutToShow, context_.get(), [this] { menuNeedsUpdate(*statusMenu_); });
    statusItem_ = std::make_unique<QSystemTrayIcon>();
    statusItem_->setContextMenu(statusMenu_.get());
    // A click opens the same menu as the context click, as a status item's menu does.
    QObject::connect(statusItem_.get(), &QSystemTrayIcon::activated, context_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger) statusMenu_->popup(QCursor::pos());
                     });
    step(LaunchStep::statusItem);

    auto panelColour = [this]() -> std::optional<QColor> {
        return services_.screenColourBehind(statusItem_->geometry());
    };
    menuBarIcon_ = std::make_unique<MenuBarIcon>(
        statusItem_.get(),
        MenuBarIcon::Environment{services_.main, services_.clock, services_.reduceMotion, panelColour});
    statusItem_->show();
    step(LaunchStep::menuBarIcon);

    std::weak_ptr<AppDelegate*> weak = self_;
    // The serial link's changes reach the delegate weakly; the bridge may not exist yet.
    PhoneControl::installSerialChanged(
        serial_, [this]() -> InputBridge& { return bridge(); },
        [weak, serialChanged = services_.serialChanged] {
            auto self = weak.lock();
            if (!self) return;
            (*self)->updateIcon();
            if (serialChanged) serialChanged((*self)->serial_);
        });
    step(LaunchStep::serialChanged);

    auto updateIconWeakly = [weak] {
        if (auto self = weak.lock()) (*self)->updateIcon();
    };
    auto extended = services_.extendedDisplay;
    PhoneControl::installBridgeCallbacks(
        bridge(), updateIconWeakly, [extended] { extended().usePhoneControl(); },
        [extended] { return extended().status() != ExtendedDisplay::Status::off; });
    step(LaunchStep::inputBridge);

    ExtendedDisplay& display = extendedDisplay();
    ExtendedDisplay::Notices notices = services_.notices;
    notices.goHomeOnPhone = [weak] {
        if (auto self = weak.lock()) (*self)->bridge().pressHomeOnPhone();
    };
    notices.exitPhoneControl = [weak] {
        if (auto self = weak.lock()) (*self)->bridge().exitDuo();
    };
    notices.openPhoneApp = [weak, extended] {
        auto self = weak.lock();
        if (!self) return;
        (*self)->bridge().openReceiverApp([extended] {
            return extended().status() != ExtendedDisplay::Status::off && !extended().hasClient();
        });
    };
    notices.iconStateChanged = updateIconWeakly;
    display.setNotices(std::move(notices));
    if (services_.extendedModeAtLaunch) services_.settings().setExtendedEnabled(*services_.extendedModeAtLaunch);
    display.restore();
    step(LaunchStep::extendedDisplay);

    services_.updater();
    step(LaunchStep::updater);

    serial_.start();
    step(LaunchStep::serialStart);

    installSignalHandlers();
    step(LaunchStep::signalHandlers);

    updateIcon();
    step(LaunchStep::iconUpdate);

    startTapOrAskPermission();
    step(LaunchStep::eventTap);

    Defaults& defaults = *platform().defaults;
    // Without a tray host the window is the only way in, so it opens at once; a tray host that
    // starts later shows the icon then.
    const bool firstRun = !defaults.boolean(kDidShowSettingsKey);
    if (firstRun) defaults.set(kDidShowSettingsKey, true);
    if (firstRun || !services_.trayAvailable()) openSettingsOnItsOwn();
    step(LaunchStep::firstRun);
}

void AppDelegate::installSignalHandlers()
{
    // Ignored first, so that a signal can never end the process by its default action; the
    // watcher then receives it on the main queue.
    for (int signal : kTerminationSignals) ::signal(signal, SIG_IGN);
    std::weak_ptr<AppDelegate*> weak = self_;
    auto exit = services_.exit;
    signalSources_ = std::make_unique<SignalWatcher>(services_.main, kTerminationSignals, [weak, exit](int) {
        if (auto self = weak.lock()) (*self)->release();
        exit(0);
    });
}

void AppDelegate::applicationShouldHandleReopen(std::optional<bool> extendedMode)
{
    if (!extendedMode) openSettings();
    else if (*extendedMode) extendedDisplay().useExtended(true);
    else extendedDisplay().usePhoneControl();
}

void AppDelegate::applicationDidBecomeActive()
{
    if (bridge().mode() == InputBridge::Mode::duo) return;
    platform().eventTap->associateMouse();
}

void AppDelegate::applicationWillTerminate()
{
    release();
}

void AppDelegate::quit()
{
    release();
    QCoreApplication::quit();
}

void AppDelegate::release()
{
    PhoneControl::release(bridge(), *platform().eventTap, cursor_);
    extendedDisplay().endSession();
}

}  // namespace quarn
