/*
 * Builds the tray menu and the window's main menu, and sets the icon's state, from what the
 * services report at that moment. Both status menus are emptied and refilled as they open, sharing
 * addStatusItems, so an item's enabled and checked state dates from the opening. The install
 * methods depend on their order, as the icon needs the tray item. updateIcon can run before them,
 * since it tests for the parts not built yet.
 */
#include "app/StatusMenus.hpp"

#include "base/L10n.hpp"
#include "dongle/Frame.hpp"

#include <QAction>
#include <QCursor>
#include <QKeySequence>

namespace quarn {

namespace {

QString text(const std::string& key)
{
    return QString::fromStdString(L10n::text(key));
}

// Without an action the item is a line of text and is disabled; callers can still change the
// returned item. The connection's context is the item itself, so it ends when QMenu::clear()
// deletes the item.
QAction* addItem(QMenu& menu, const QString& title, std::function<void()> action = {})
{
    QAction* item = menu.addAction(title);
    if (action) {
        QObject::connect(item, &QAction::triggered, item, [action = std::move(action)] { action(); });
    } else {
        item->setEnabled(false);
    }
    return item;
}

}  // namespace

StatusMenus::StatusMenus(Services services, Handlers handlers)
    : services_(std::move(services)), handlers_(std::move(handlers)), context_(std::make_unique<QObject>())
{}

void StatusMenus::installMainMenu()
{
    Updater& updater = services_.updater();
    mainMenu_ = std::make_unique<QMenuBar>();

    // The menus of a Linux program's window: the window is the settings, so there is no item to
    // open them, and closing it is how it is hidden. The shortcuts work while the window is active.
    QMenu& file = *mainMenu_->addMenu(text("menu.file"));
    // This menu is built once, so the update item is decided here for the whole run; the tray menu
    // asks again at its next opening.
    if (updater.isAvailable()) {
        addItem(file, text("menu.update"), [this] { checkForUpdates(); });
        file.addSeparator();
    }
    // The window is looked up at the click, because this bar is built before the window that takes
    // it.
    addItem(file, text("menu.close"), [this] {
        if (SettingsWindow* window = handlers_.settingsWindow()) window->close();
    })->setShortcut(QKeySequence::Close);
    addItem(file, text("menu.quit"), [this] { handlers_.quit(); })->setShortcut(QKeySequence::Quit);

    // Where no tray shows the status menu, the window's menu carries its items.
    windowStatusMenu_ = mainMenu_->addMenu(text("menu.status"));
    // takeMainMenu hands the bar to another owner, so this menu may outlive the object. With
    // context_ as receiver the connection ends with the object, and the refill cannot run on a
    // dead `this`.
    QObject::connect(windowStatusMenu_, &QMenu::aboutToShow, context_.get(), [this] {
        windowStatusMenu_->clear();
        addStatusItems(*windowStatusMenu_);
        windowStatusMenu_->addSeparator();
        addUnpairItem(*windowStatusMenu_);
    });
    // Hidden until updateWindowStatus finds that there is no tray.
    windowStatusMenu_->menuAction()->setVisible(false);
}

void StatusMenus::installStatusItem()
{
    statusMenu_ = std::make_unique<QMenu>();
    QObject::connect(statusMenu_.get(), &QMenu::aboutToShow, context_.get(), [this] { menuNeedsUpdate(*statusMenu_); });
    statusItem_ = std::make_unique<QSystemTrayIcon>();
    // The tray icon does not own its context menu. statusMenu_ is declared before statusItem_ and
    // so is destroyed after it; keep that order.
    statusItem_->setContextMenu(statusMenu_.get());
    // A click opens the same menu as the context click, as a status item's menu does.
    QObject::connect(statusItem_.get(), &QSystemTrayIcon::activated, context_.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         // Just the plain click is handled: on a context click Qt opens the menu
                         // itself. popup() also emits aboutToShow, so the menu is filled on this
                         // path too.
                         if (reason == QSystemTrayIcon::Trigger) statusMenu_->popup(QCursor::pos());
                     });
}

// Needs installStatusItem first, as statusItem_ is dereferenced here. The panel colour is a
// function, so the icon's geometry is read at the time of asking and not fixed at launch.
void StatusMenus::installIcon()
{
    auto panelColour = [this]() -> std::optional<QColor> {
        return services_.screenColourBehind(statusItem_->geometry());
    };
    menuBarIcon_ =
        std::make_unique<MenuBarIcon>(statusItem_.get(), MenuBarIcon::Environment{services_.main, services_.clock,
                                                                                  services_.reduceMotion, panelColour});
    statusItem_->show();
}

void StatusMenus::updateWindowStatus()
{
    const bool noTray = !services_.trayAvailable();
    if (windowStatusMenu_) windowStatusMenu_->menuAction()->setVisible(noTray);
    SettingsWindow* window = handlers_.settingsWindow();
    if (!window) return;
    QStringList lines;
    if (noTray) {
        for (const QString& line : statusLines()) lines << line;
    }
    // With a tray the list is empty, and the empty text replaces a status left from a time without
    // one.
    window->setStatusLine(lines.join(QStringLiteral("   ·   ")));
}

std::string StatusMenus::phoneVariant(const std::string& key) const
{
    return phoneKey(key, services_.settings().phoneKind());
}

QString StatusMenus::controlTitle() const
{
    // The placeholder is part of the key looked up: "menu.control %@", or "menu.control.phone %@"
    // when the phone is not an iPhone.
    return QString::fromStdString(
        L10n::format(phoneVariant("menu.control") + " %@", {services_.settings().hotkey().display()}));
}

// One to three lines: a ready dongle with missing input access gives three (dongle, phone,
// access), a disconnected one with access gives just the first.
std::vector<QString> StatusMenus::statusLines()
{
    const SerialLink& serial = services_.serial;
    std::vector<QString> lines;
    switch (serial.state()) {
    case SerialLink::State::disconnected: lines.push_back(text("menu.dongle.missing")); break;
    case SerialLink::State::connecting: lines.push_back(text("menu.dongle.connecting")); break;
    case SerialLink::State::ready: lines.push_back(text("menu.dongle.ready")); break;
    }
    if (serial.state() == SerialLink::State::ready) {
        const bool phoneLinked = serial.ble() != SerialLink::BleState::none;
        lines.push_back(text(phoneVariant(phoneLinked ? "menu.iphone.connected" : "menu.iphone.disconnected")));
    }
    if (!services_.bridge().hasTap()) lines.push_back(text("menu.perm.needed"));
    return lines;
}

void StatusMenus::addStatusItems(QMenu& menu)
{
    InputBridge& bridge = services_.bridge();
    for (const QString& line : statusLines()) addItem(menu, line);
    // X11 has no privacy settings to open: the server has the extensions or not.
    if (!bridge.hasTap() && services_.permission.hasPrivacySettings()) {
        addItem(menu, text("menu.perm.open"), [this] { services_.permission.openPrivacySettings(); });
    }
    menu.addSeparator();

    QAction* control = addItem(menu, controlTitle(), [this] { toggleMode(); });
    // Enabling and checking are separate: if the phone goes out of reach in duo mode, the item is
    // checked but disabled.
    control->setEnabled(services_.serial.reachesPhone() && bridge.hasTap());
    control->setCheckable(true);
    control->setChecked(bridge.mode() == InputBridge::Mode::duo);

    // Choosing this item while it is checked does not switch the mode off, as selectExtended
    // passes true whatever the state. The mark covers any status but off, so also a display that
    // is not live yet.
    QAction* extended = addItem(menu, text("settings.mode.extended"), [this] { selectExtended(); });
    extended->setCheckable(true);
    extended->setChecked(services_.extendedDisplay().status() != ExtendedDisplay::Status::off);
}

void StatusMenus::addUnpairItem(QMenu& menu)
{
    addItem(menu, text("menu.unpair"), [this] {
        // The request travels over the serial link, so the dongle must be ready; a linked phone is
        // not required.
        clearBonds();
    })->setEnabled(services_.serial.state() == SerialLink::State::ready);
}

void StatusMenus::menuNeedsUpdate(QMenu& menu)
{
    menu.clear();
    addStatusItems(menu);
    menu.addSeparator();
    // No shortcut hints here: a tray menu's items have none that work.
    addItem(menu, text("menu.settings"), [this] { handlers_.openSettings(); });
    if (services_.updater().isAvailable()) addItem(menu, text("menu.update"), [this] { checkForUpdates(); });
    addUnpairItem(menu);
    menu.addSeparator();
    addItem(menu, text("menu.quit"), [this] { handlers_.quit(); });
}

void StatusMenus::toggleMode()
{
    services_.bridge().toggle();
}

void StatusMenus::selectExtended()
{
    services_.extendedDisplay().useExtended(true);
}

void StatusMenus::checkForUpdates()
{
    // Duo mode ends first, so that mouse and keyboard are back on the computer when the engine
    // shows its windows.
    services_.bridge().exitDuo();
    services_.updater().checkNow();
}

void StatusMenus::clearBonds()
{
    Alerts::Question question{L10n::text("unpair.title"), L10n::text(phoneVariant("unpair.body")),
                              L10n::text("unpair.confirm"), L10n::text("common.cancel")};
    // The answer may come after the menus are gone, hence the guard around `this`. On a yes, duo
    // mode is left before the bonds are cleared, while the phone can still be reached.
    services_.alerts->ask(question, alive_.guard([this](bool confirmed) {
        if (!confirmed) return;
        services_.bridge().exitDuo();
        // The dongle forgets its Bluetooth bonds.
        services_.serial.send(Frame::make(Msg::clearBonds));
    }));
}

void StatusMenus::updateIcon()
{
    // Comes before the early return, so the window's status is kept up to date even when no icon
    // has been built.
    updateWindowStatus();
    if (!menuBarIcon_) return;
    InputBridge& bridge = services_.bridge();
    ExtendedDisplay& display = services_.extendedDisplay();
    const bool onPhone = bridge.mode() == InputBridge::Mode::duo || display.cursorOnPhone();
    // Either route to the phone is enough: with no dongle, a live extended display still gives an
    // enabled icon.
    const bool enabled =
        (bridge.hasTap() && services_.serial.reachesPhone()) || display.status() == ExtendedDisplay::Status::live;
    menuBarIcon_->set(onPhone, enabled);
}

}  // namespace quarn
