/*
 * Gets the event tap running, and builds, places and remembers the settings window. The tap is
 * tried at once; on the first failure an alert tells what is missing, and a timer then retries
 * until the tap starts and the icon is updated. The window is built on its first opening and kept:
 * it gets a default place, then the stored frame if that is usable, and is fitted again once its
 * borders are known. Its place is stored as text under `kSettingsFrameKey`.
 */
#include "app/AppDelegate.hpp"

#include "base/L10n.hpp"
#include "model/PhysicalDisplays.hpp"
#include "settings_ui/LanguageSettings.hpp"
#include "settings_ui/SettingsView.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace quarn {

namespace {

constexpr int kWindowWidth = 520;
constexpr int kWindowMaxHeight = 860;
constexpr int kWindowHeightWithoutScreen = 820;
constexpr int kScreenMargin = 80;
constexpr QSize kWindowMinimum(460, 320);
// A stored frame larger than any X screen is not ours to restore.
constexpr int kLargestFrame = 32767;


}  // namespace

bool AppDelegate::tryStartTap()
{
    InputAccess& access = *platform().inputAccess;
    return access.canListen(false) && access.canControl(false) && bridge().startTap();
}

// The alert is shown only for the first failure; a later one goes straight to the timer.
void AppDelegate::startTapOrAskPermission()
{
    if (tryStartTap()) {
        updateIcon();
        return;
    }
    if (!permissionAlertShown_) {
        permissionAlertShown_ = true;
        InputAccess& access = *platform().inputAccess;
        const bool canListen = access.canListen(true);
        const bool canControl = access.canControl(true);
        // The retries begin once the user has answered.
        showPermissionAlert(canListen, canControl, [this] { startPermissionTimer(); });
        return;
    }
    startPermissionTimer();
}

// `canControl` is tested first: when it is true, only watching can be at fault and XInput is
// named; with only `canListen` true it is XTEST, with neither it is both. `then` runs after either
// answer, but not once the delegate is gone.
void AppDelegate::showPermissionAlert(bool canListen, bool canControl, std::function<void()> then)
{
    // On X11 watching is the XInput 2 extension and posting the XTEST extension; a tap that
    // cannot start although both answer found an XInput older than 2.1.
    const char* missing = canControl ? "perm.missing.xinput" : canListen ? "perm.missing.xtest" : "perm.missing.both";
    const std::string body = L10n::format(phoneVariant("perm.body") + " %@", {L10n::text(missing)});
    // Only a desktop with privacy settings gets a button that opens them; elsewhere the alert
    // only tells.
    const bool openable = platform().inputAccess->hasPrivacySettings();
    Alerts::Question question{L10n::text("perm.title"), body, L10n::text(openable ? "perm.open" : "common.ok"),
                              openable ? L10n::text("common.later") : std::string()};
    std::weak_ptr<AppDelegate*> weak = self_;
    platform().alerts->ask(question, [weak, openable, then = std::move(then)](bool confirmed) {
        auto self = weak.lock();
        if (!self) return;
        if (openable && confirmed) (*self)->platform().inputAccess->openPrivacySettings(kAccessibilityAnchor);
        then();
    });
}

void AppDelegate::startPermissionTimer()
{
    // A second start replaces the running timer, so retries do not pile up.
    permissionTimer_.cancel();
    // The timer runs until the tap exists; it never gives up.
    permissionTimer_ = services_.main.every(kPermissionRetrySeconds, [this] {
        if (!tryStartTap()) return;
        permissionTimer_.cancel();
        permissionTimer_ = {};
        updateIcon();
    });
}

// A visible height of 1000 gives min(860, 920) = 860, and 800 gives 720. At 380 the margin would
// leave 300, so the minimum of 320 wins.
QSize AppDelegate::settingsWindowSize(std::optional<int> visibleHeight)
{
    int height = visibleHeight ? std::min(kWindowMaxHeight, *visibleHeight - kScreenMargin) : kWindowHeightWithoutScreen;
    return {kWindowWidth, std::max(height, kWindowMinimum.height())};
}

QRect AppDelegate::onScreen(const QRect& frame, const std::vector<QRect>& areas)
{
    if (areas.empty()) return frame;
    // Stays the main screen when nothing overlaps, since only an overlap above 0 replaces it.
    const QRect* best = &areas.front();
    long long bestOverlap = 0;
    for (const QRect& area : areas) {
        if (area.contains(frame)) return frame;
        QRect overlap = area.intersected(frame);
        long long size = overlap.isEmpty() ? 0 : static_cast<long long>(overlap.width()) * overlap.height();
        if (size > bestOverlap) {
            bestOverlap = size;
            best = &area;
        }
    }
    // Cutting the size to the area first keeps each clamp's lower bound at or below its upper one.
    // `right()` is the last pixel inside, hence the + 1: in an area from 0 to 1919, a frame 520
    // wide at 1800 moves to 1920 - 520 = 1400.
    QRect placed(frame.topLeft(), frame.size().boundedTo(best->size()));
    placed.moveLeft(std::clamp(placed.left(), best->left(), best->right() + 1 - placed.width()));
    placed.moveTop(std::clamp(placed.top(), best->top(), best->bottom() + 1 - placed.height()));
    return placed;
}

void AppDelegate::openSettings()
{
    bridge().exitDuo();
    openSettingsOnItsOwn();
}

void AppDelegate::openSettingsOnItsOwn()
{
    if (!settingsWindow_) buildSettingsWindow();
    updateWindowStatus();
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
    window.setMenuBar(mainMenu_.release());
    window.setMinimumSize(kWindowMinimum);
    const std::vector<QRect> screens = services_.visibleScreenAreas();
    std::optional<int> visibleHeight;
    if (!screens.empty()) visibleHeight = screens.front().height();
    window.resize(settingsWindowSize(visibleHeight));
    if (!screens.empty()) {
        QRect frame(QPoint(), window.size());
        frame.moveCenter(screens.front().center());
        window.move(frame.topLeft());
    }
    // Comes after the default placement, so that a usable stored frame replaces it and an unusable
    // one leaves it.
    restoreSettingsFrame();
    SettingsView::Services viewServices;
    // While the shortcut is re-recorded, the event tap lets the current one through.
    viewServices.setRecording = [this](bool on) { bridge().setHotkeySuspended(on); };
    viewServices.openLanguageSettings = LanguageSettings::opener();
    const Platform& desktop = platform();
    viewServices.beep = [sound = desktop.systemSound] {
        if (sound) sound->beep();
    };
    // Shared, so that the object lives as long as the view's callback that holds it.
    auto displays = std::make_shared<PhysicalDisplays>(desktop.windowServer, desktop.powerSources);
    viewServices.loadDisplays = [displays] { return displays->list(); };
    window.viewFrame().setWidget(
        new SettingsView(services_.settings(), extendedDisplay(), services_.updater(), std::move(viewServices)));
    // Set last, so that the moves made while building do not reach `saveSettingsFrame`.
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
    // What the title bar and borders add. `resize` takes a size without them, so they come off the
    // fitted size; the window's minimum wins over a smaller screen.
    const QSize border = frame.size() - window.geometry().size();
    window.resize((fitted.size() - border).expandedTo(window.minimumSize()));
    // A top-level window's position is its frame's.
    window.move(fitted.topLeft());
}

void AppDelegate::windowWillClose()
{
    saveSettingsFrame();
}

// Stores the area inside the borders, which is what `setGeometry` takes back. While the window is
// not visible the stored frame stays as it is.
void AppDelegate::saveSettingsFrame()
{
    if (!settingsWindow_ || !settingsWindow_->isVisible()) return;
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
    if (!(in >> x >> y >> width >> height)) return;
    auto fits = [](int value, int least) { return value >= least && value <= kLargestFrame; };
    // A size out of range keeps the default place, as does text that does not parse: `100 50 300
    // 800` is dropped because 300 is under the minimum width of 460.
    if (!fits(width, kWindowMinimum.width()) || !fits(height, kWindowMinimum.height())) return;
    if (std::abs(x) > kLargestFrame || std::abs(y) > kLargestFrame) return;
    // A frame saved on a screen that is gone (the phone's display, a larger desktop) comes back
    // on one that is there.
    settingsWindow_->setGeometry(onScreen(QRect(x, y, width, height), services_.visibleScreenAreas()));
}

}  // namespace quarn
