#pragma once

#include "app/InputPermission.hpp"
#include "app/MenuBarIcon.hpp"
#include "app/SettingsWindow.hpp"
#include "app/Updater.hpp"
#include "base/Clock.hpp"
#include "base/Liveness.hpp"
#include "base/MainQueue.hpp"
#include "display/ExtendedDisplay.hpp"
#include "dongle/InputBridge.hpp"
#include "dongle/SerialLink.hpp"
#include "model/Settings.hpp"
#include "platform/Alerts.hpp"

#include <QMenu>
#include <QMenuBar>
#include <QObject>
#include <QRect>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarn {

// The application's menus and icon state: the tray icon with its menu, rebuilt each time it
// opens; the main menu; the "Status" menu that carries the tray menu's items where no tray
// shows it, with the window's status line; and the icon's state. Main thread only.
class StatusMenus {
public:
    // What the menus read and act on. Those given as functions are reached at each use.
    struct Services {
        MainQueue& main;
        const Clock& clock;
        SerialLink& serial;
        std::function<InputBridge&()> bridge;
        std::function<Settings&()> settings;
        std::function<ExtendedDisplay&()> extendedDisplay;
        std::function<Updater&()> updater;
        InputPermission& permission;
        std::shared_ptr<Alerts> alerts;
        std::function<bool()> trayAvailable;
        std::function<bool()> reduceMotion;
        // The colour of the screen behind an area of it (the tray icon's), none where it cannot
        // be read.
        std::function<std::optional<QColor>(const QRect&)> screenColourBehind;
    };

    // What the menus ask of the application.
    struct Handlers {
        std::function<void()> openSettings;
        std::function<void()> quit;
        // The settings window, none before it is built.
        std::function<SettingsWindow*()> settingsWindow;
    };

    StatusMenus(Services services, Handlers handlers);

    StatusMenus(const StatusMenus&) = delete;
    StatusMenus& operator=(const StatusMenus&) = delete;

    // The launch's steps, in this order.
    void installMainMenu();
    void installStatusItem();
    void installIcon();

    // The main menu, held until the settings window takes it.
    std::unique_ptr<QMenuBar> takeMainMenu() { return std::move(mainMenu_); }
    QMenuBar* mainMenu() const { return mainMenu_.get(); }
    QSystemTrayIcon* statusItem() const { return statusItem_.get(); }
    QMenu* statusMenu() const { return statusMenu_.get(); }
    MenuBarIcon* menuBarIcon() const { return menuBarIcon_.get(); }

    // Fills the tray menu as it opens.
    void menuNeedsUpdate(QMenu& menu);
    // The icon, and without a tray the window's menu and foot, after a change of state.
    void updateIcon();
    // Without a tray, the window's own menu and foot carry the status.
    void updateWindowStatus();

    // The menus' actions.
    void toggleMode();
    void selectExtended();
    void checkForUpdates();
    void clearBonds();

private:
    QString controlTitle() const;
    // The key's ".phone" variant while the settings' phone is not an iPhone, read at each use.
    std::string phoneVariant(const std::string& key) const;
    // The status lines: the dongle, the phone while the dongle is ready, missing input access.
    std::vector<QString> statusLines();
    // The status menu's items up to the settings: the status lines (and the privacy settings
    // where the desktop has them), control and the extended display.
    void addStatusItems(QMenu& menu);
    void addUnpairItem(QMenu& menu);

    Services services_;
    Handlers handlers_;
    std::unique_ptr<QMenu> statusMenu_;
    std::unique_ptr<QSystemTrayIcon> statusItem_;
    std::unique_ptr<MenuBarIcon> menuBarIcon_;
    std::unique_ptr<QMenuBar> mainMenu_;
    // The status menu in the main menu, shown only without a tray; owned by the main menu.
    QMenu* windowStatusMenu_ = nullptr;
    // Lets Qt connections see that the menus are gone.
    std::unique_ptr<QObject> context_;
    // Lets the alert's answer see that the menus are gone.
    Liveness alive_;
};

}  // namespace quarn
