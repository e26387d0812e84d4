/*
 * Builds the window's menu bar, fills the tray and status menus, and turns the state of the serial
 * link, the input bridge and the extended display into lines, check marks and the icon. Status
 * items are not updated one by one: a fill clears the menu and reads the state again. `updateIcon`
 * refreshes what stays in view, the window's status line and the icon. The menu bar has to be
 * built before the settings window, which takes it over.
 */
#include "app/AppDelegate.hpp"

#include "base/L10n.hpp"
#include "dongle/Frame.hpp"
#include "model/Settings.hpp"

#include <QAction>
#include <QKeySequence>

namespace quarn {

namespace {

QString text(const std::string& key)
{
    return QString::fromStdString(L10n::text(key));
}

// An item without an action is a line of information, disabled so that it cannot be chosen. The
// item is also the connection's context, so the stored action goes when the item is deleted.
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

// The bar changes hands once: `mainMenu_` holds it until the settings window is built and is null
// from then on, so the window is asked first.
QMenuBar* AppDelegate::mainMenu() const
{
    if (settingsWindow_) return settingsWindow_->menuBar();
    return mainMenu_.get();
}

void AppDelegate::installMainMenu()
{
    Updater& updater = services_.updater();
    mainMenu_ = std::make_unique<QMenuBar>();

    // The menus of a Linux program's window: the window is the settings, so there is no item to
    // open them, and closing it is how it is hidden. The shortcuts work while the window is active.
    QMenu& file = *mainMenu_->addMenu(text("menu.file"));
    if (updater.isAvailable()) {
        addItem(file, text("menu.update"), [this] { checkForUpdates(); });
        file.addSeparator();
    }
    addItem(file, text("menu.close"), [this] {
        if (settingsWindow_) settingsWindow_->close();
    })->setShortcut(QKeySequence::Close);
    addItem(file, text("menu.quit"), [this] { quit(); })->setShortcut(QKeySequence::Quit);

    // Where no tray shows the status menu, the window's menu carries its items.
    windowStatusMenu_ = mainMenu_->addMenu(text("menu.status"));
    // Filled just before it opens, so the items show the state of that moment. The lambda uses
    // `this`; with `context_` as receiver the connection ends when that object does.
    QObject::connect(windowStatusMenu_, &QMenu::aboutToShow, context_.get(), [this] {
        windowStatusMenu_->clear();
        addStatusItems(*windowStatusMenu_);
        windowStatusMenu_->addSeparator();
        addUnpairItem(*windowStatusMenu_);
    });
    windowStatusMenu_->menuAction()->setVisible(false);
}

void AppDelegate::updateWindowStatus()
{
    const bool noTray = !services_.trayAvailable();
    if (windowStatusMenu_) windowStatusMenu_->menuAction()->setVisible(noTray);
    if (!settingsWindow_) return;
    QStringList lines;
    if (noTray) {
        for (const QString& line : statusLines()) lines << line;
    }
    // With a tray the list is empty, and the empty text replaces lines left from a time without
    // one.
    settingsWindow_->setStatusLine(lines.join(QStringLiteral("   ·   ")));
}

// For a phone other than an iPhone, `unpair.body` becomes `unpair.body.phone`, so a key passed
// here needs both texts.
std::string AppDelegate::phoneVariant(const std::string& key) const
{
    return isOtherThanIPhone(services_.settings().phoneKind()) ? key + ".phone" : key;
}

QString AppDelegate::controlTitle() const
{
    return QString::fromStdString(
        L10n::format(phoneVariant("menu.control") + " %@", {services_.settings().hotkey().display()}));
}

std::vector<QString> AppDelegate::statusLines()
{
    std::vector<QString> lines;
    switch (serial_.state()) {
    case SerialLink::State::disconnected: lines.push_back(text("menu.dongle.missing")); break;
    case SerialLink::State::connecting: lines.push_back(text("menu.dongle.connecting")); break;
    case SerialLink::State::ready: lines.push_back(text("menu.dongle.ready")); break;
    }
    // The phone gets a line only while the dongle is ready. Ready, with no Bluetooth link and no
    // tap, gives three lines: dongle ready, phone disconnected, permission needed.
    if (serial_.state() == SerialLink::State::ready) {
        const bool phoneLinked = serial_.ble() != SerialLink::BleState::none;
        lines.push_back(text(phoneVariant(phoneLinked ? "menu.iphone.connected" : "menu.iphone.disconnected")));
    }
    if (!bridge().hasTap()) lines.push_back(text("menu.perm.needed"));
    return lines;
}

void AppDelegate::addStatusItems(QMenu& menu)
{
    InputBridge& bridge = this->bridge();
    for (const QString& line : statusLines()) addItem(menu, line);
    // X11 has no privacy settings to open: the server has the extensions or not.
    if (!bridge.hasTap() && platform().inputAccess->hasPrivacySettings()) {
        addItem(menu, text("menu.perm.open"), [this] { openAccessibility(); });
    }
    menu.addSeparator();

    QAction* control = addItem(menu, controlTitle(), [this] { toggleMode(); });
    // Phone control needs both ends: a link that reaches the phone and a tap on the input here.
    control->setEnabled(serial_.reachesPhone() && bridge.hasTap());
    control->setCheckable(true);
    control->setChecked(bridge.mode() == InputBridge::Mode::duo);

    QAction* extended = addItem(menu, text("settings.mode.extended"), [this] { selectExtended(); });
    extended->setCheckable(true);
    // Checked for any status but `off`, whereas `updateIcon` counts only `live`.
    extended->setChecked(extendedDisplay().status() != ExtendedDisplay::Status::off);
}

void AppDelegate::addUnpairItem(QMenu& menu)
{
    addItem(menu, text("menu.unpair"), [this] { clearBonds(); })
        ->setEnabled(serial_.state() == SerialLink::State::ready);
}

void AppDelegate::menuNeedsUpdate(QMenu& menu)
{
    menu.clear();
    addStatusItems(menu);
    menu.addSeparator();
    // No shortcut hints here: a tray menu's items have none that work.
    addItem(menu, text("menu.settings"), [this] { openSettings(); });
    if (services_.updater().isAvailable()) addItem(menu, text("menu.update"), [this] { checkForUpdates(); });
    addUnpairItem(menu);
    menu.addSeparator();
    addItem(menu, text("menu.quit"), [this] { quit(); });
}

void AppDelegate::toggleMode()
{
    bridge().toggle();
}

void AppDelegate::selectExtended()
{
    extendedDisplay().useExtended(true);
}

// Phone control ends first, so that the mouse and keyboard are back on the computer when the
// updater starts its check.
void AppDelegate::checkForUpdates()
{
    bridge().exitDuo();
    services_.updater().checkNow();
}

void AppDelegate::openAccessibility()
{
    platform().inputAccess->openPrivacySettings(kAccessibilityAnchor);
}

// Asks first and acts in the answer, which may come after the delegate is gone: `weak` then no
// longer locks and nothing is sent. Phone control ends before the bonds it depends on are cleared.
void AppDelegate::clearBonds()
{
    Alerts::Question question{L10n::text("unpair.title"), L10n::text(phoneVariant("unpair.body")),
                              L10n::text("unpair.confirm"), L10n::text("common.cancel")};
    std::weak_ptr<AppDelegate*> weak = self_;
    platform().alerts->ask(question, [weak](bool confirmed) {
        auto self = weak.lock();
        if (!self || !confirmed) return;
        AppDelegate& delegate = **self;
        delegate.bridge().exitDuo();
        // The dongle forgets its Bluetooth bonds.
        delegate.serial_.send(Frame::make(Msg::clearBonds));
    });
}

// The window's status is refreshed even without an icon. The icon shows the phone when either the
// bridge is in duo mode or the extended display has the cursor there; it is enabled when phone
// control is possible or the display is live.
void AppDelegate::updateIcon()
{
    updateWindowStatus();
    if (!menuBarIcon_) return;
    InputBridge& bridge = this->bridge();
    ExtendedDisplay& display = extendedDisplay();
    const bool onPhone = bridge.mode() == InputBridge::Mode::duo || display.cursorOnPhone();
    const bool enabled =
        (bridge.hasTap() && serial_.reachesPhone()) || display.status() == ExtendedDisplay::Status::live;
    menuBarIcon_->set(onPhone, enabled);
}

}  // namespace quarn
