#pragma once

#include "app/CursorControl.hpp"
#include "app/InputPermission.hpp"
#include "app/SettingsWindow.hpp"
#include "app/SignalWatcher.hpp"
#include "app/StatusMenus.hpp"
#include "app/Updater.hpp"
#include "base/Clock.hpp"
#include "base/Liveness.hpp"
#include "base/MainQueue.hpp"
#include "display/ExtendedDisplay.hpp"
#include "dongle/InputBridge.hpp"
#include "dongle/SerialLink.hpp"
#include "platform/Platform.hpp"

#include <QMenuBar>
#include <QObject>
#include <QRect>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

// The application's life: the launch sequence that creates and wires the long-lived components
// (the menus and icon state in `StatusMenus`, input access in `InputPermission`), the settings
// window, and how the application ends.
//
// One instance lives for the whole process; everything runs on the main thread.
class AppDelegate {
public:
    // What the delegate works with. The application gives the real ones; tests give the
    // simulated desktop's, virtual time and their own extended display.
    struct Services {
        MainQueue& main;
        const Clock& clock;
        // The connection log, for the input bridge.
        ConnectionLog& log;
        // The desktop's services; the alerts are the application's own.
        Platform platform;
        SerialLink::DeviceNames serialDevices;
        // First used when the input bridge is created (or the dongle reports a phone model).
        std::function<Settings&()> settings;
        // First used at the extended display's step of the launch.
        std::function<ExtendedDisplay&()> extendedDisplay;
        // First used when the main menu is built.
        std::function<Updater&()> updater;
        // Whether a tray host runs (it owns the tray's X selection); without one the settings
        // window opens at launch and carries the tray menu's items, so that every one stays
        // reachable.
        std::function<bool()> trayAvailable;
        // The area of each screen that windows may use, the main screen's first; none without
        // a screen.
        std::function<std::vector<QRect>()> visibleScreenAreas;
        std::function<bool()> reduceMotion;
        // The colour of the screen behind an area of it (the tray icon's), none where it cannot
        // be read.
        std::function<std::optional<QColor>(const QRect&)> screenColourBehind;
        // Ends the process with this status, at once (after a termination signal).
        std::function<void(int)> exit;
        // The mode chosen on the command line (extended display: true), stored before the
        // extended display takes up the stored mode; none keeps it.
        std::optional<bool> extendedModeAtLaunch = std::nullopt;
        // What the user follows on the terminal: the extended display's notices, and each change
        // of the serial link.
        ExtendedDisplay::Notices notices = {};
        std::function<void(const SerialLink&)> serialChanged = {};
        // The settings window was closed with no tray to open it again from: the user is told
        // once that the program keeps running and how to reach or end it.
        std::function<void()> closedWithoutTray = {};
    };

    // The steps of the launch, in their order; `onLaunchStep` is told after each.
    enum class LaunchStep {
        mainMenu,
        statusItem,
        menuBarIcon,
        serialChanged,
        inputBridge,
        extendedDisplay,
        updater,
        serialStart,
        signalHandlers,
        iconUpdate,
        eventTap,
        firstRun,
    };

    static constexpr const char* kDidShowSettingsKey = "didShowSettings";
    static constexpr const char* kSettingsFrameKey = "Settings";

    explicit AppDelegate(Services services);
    ~AppDelegate();

    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Application events.
    void applicationDidFinishLaunching();
    // A later launch: it opens the settings window, or with a mode given uses that mode as the
    // settings window's mode tabs would.
    void applicationShouldHandleReopen(std::optional<bool> extendedMode = std::nullopt);
    void applicationDidBecomeActive();
    void applicationWillTerminate();
    void quit();

    // The settings window. The user opens the settings: the mouse and keyboard come back from the phone first.
    void openSettings();
    // The program opens the settings on its own (the first launch, a desktop without a tray):
    // the user did not ask, so phone control stays as it is.
    void openSettingsOnItsOwn();
    void windowWillClose();

    // The settings window's size for a main screen whose visible height is given (none: no
    // screen).
    static QSize settingsWindowSize(std::optional<int> visibleHeight);
    // `frame` with its size kept (unless a screen is smaller), moved wholly onto the visible
    // area of a screen when it is not on one already: the screen it overlaps most, else the
    // main screen (the first area). Unchanged without screens.
    static QRect onScreen(const QRect& frame, const std::vector<QRect>& areas);

    SerialLink& serial() { return serial_; }
    InputBridge& bridge();
    bool hasBridge() const { return bridge_ != nullptr; }
    StatusMenus& menus() { return menus_; }
    InputPermission& permission() { return permission_; }
    // The main menu: held by the menus until the settings window carries it.
    QMenuBar* mainMenu() const;
    SettingsWindow* settingsWindow() const { return settingsWindow_.get(); }
    bool hasSignalHandlers() const { return signalSources_ != nullptr; }

    std::function<void(LaunchStep)> onLaunchStep;

private:
    // Launch and ending.
    void installSignalHandlers();
    // On the way out: the mouse and keyboard go back to the computer, and the phone's display
    // is removed.
    void release();
    void step(LaunchStep done);
    ExtendedDisplay& extendedDisplay() { return services_.extendedDisplay(); }
    const Platform& platform() const { return services_.platform; }

    // The settings window.
    void buildSettingsWindow();
    void saveSettingsFrame();
    void restoreSettingsFrame();
    // Moves the window, with its title bar and borders, wholly onto a screen's work area.
    void keepFrameOnScreen();

    Services services_;
    SerialLink serial_;
    CursorControl cursor_;
    std::unique_ptr<InputBridge> bridge_;
    // The window holds the main menu once it is built: the menus go before it.
    std::unique_ptr<SettingsWindow> settingsWindow_;
    bool toldClosedWithoutTray_ = false;
    InputPermission permission_;
    StatusMenus menus_;
    std::unique_ptr<SignalWatcher> signalSources_;
    // Lets Qt connections see that the delegate is gone.
    std::unique_ptr<QObject> context_;
    // Lets late callbacks see that the delegate is gone.
    Liveness alive_;
};

}  // namespace quarn
