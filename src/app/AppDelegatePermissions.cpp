#include "app/AppDelegate.hpp"

#include "base/L10n.hpp"
#include "platform/Platform.hpp"
#include "settings_ui/LanguageSettings.hpp"
#include "settings_ui/SettingsView.hpp"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cstdlib>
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
    InputAccess& access = *Platform::current().inputAccess;
    return access.canListen(false) && access.canControl(false) && bridge().startTap();
}

void AppDelegate::startTapOrAskPermission()
{
    if (tryStartTap()) {
        updateIcon();
        return;
    }
    if (!permissionAlertShown_) {
        permissionAlertShown_ = true;
        InputAccess& access = *Platform::current().inputAccess;
        access.canListen(true);
        access.canControl(true);
        // The retries begin once the user has answered.
        showPermissionAlert([this] { startPermissionTimer(); });
        return;
    }
    startPermissionTimer();
}

void AppDelegate::showPermissionAlert(std::function<void()> then)
{
    Alerts::Question question{L10n::text("perm.title"), L10n::text(phoneVariant("perm.body")),
                              L10n::text("perm.open"), L10n::text("common.later")};
    std::weak_ptr<AppDelegate*> weak = self_;
    Platform::current().alerts->ask(question, [weak, then = std::move(then)](bool open) {
        if (!weak.lock()) return;
        if (open) Platform::current().inputAccess->openPrivacySettings(kAccessibilityAnchor);
        then();
    });
}

void AppDelegate::startPermissionTimer()
{
    permissionTimer_.cancel();
    // The timer runs until the tap exists; it never gives up.
    permissionTimer_ = services_.main.every(kPermissionRetrySeconds, [this] {
        if (!tryStartTap()) return;
        permissionTimer_.cancel();
        permissionTimer_ = {};
        updateIcon();
    });
}

QSize AppDelegate::settingsWindowSize(std::optional<int> visibleHeight)
{
    int height = visibleHeight ? std::min(kWindowMaxHeight, *visibleHeight - kScreenMargin) : kWindowHeightWithoutScreen;
    return {kWindowWidth, std::max(height, kWindowMinimum.height())};
}

void AppDelegate::openSettings()
{
    bridge().exitDuo();
    if (!settingsWindow_) buildSettingsWindow();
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
    window.resize(settingsWindowSize(services_.visibleScreenHeight()));
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), window.size());
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    restoreSettingsFrame();
    SettingsView::Services viewServices;
    // While the shortcut is re-recorded, the event tap lets the current one through.
    viewServices.setRecording = [this](bool on) { bridge().setHotkeySuspended(on); };
    viewServices.openLanguageSettings = LanguageSettings::opener();
    window.viewFrame().setWidget(
        new SettingsView(services_.settings(), extendedDisplay(), services_.updater(), std::move(viewServices)));
    window.onClose = [this] { windowWillClose(); };
    window.onFrameChange = [this] { saveSettingsFrame(); };
}

void AppDelegate::windowWillClose()
{
    saveSettingsFrame();
}

void AppDelegate::saveSettingsFrame()
{
    if (!settingsWindow_ || !settingsWindow_->isVisible()) return;
    QRect frame = settingsWindow_->geometry();
    std::ostringstream text;
    text << frame.x() << ' ' << frame.y() << ' ' << frame.width() << ' ' << frame.height();
    Platform::current().defaults->set(kSettingsFrameKey, text.str());
}

void AppDelegate::restoreSettingsFrame()
{
    std::optional<std::string> stored = Platform::current().defaults->string(kSettingsFrameKey);
    if (!stored) return;
    std::istringstream in(*stored);
    int x = 0, y = 0, width = 0, height = 0;
    if (!(in >> x >> y >> width >> height)) return;
    auto fits = [](int value, int least) { return value >= least && value <= kLargestFrame; };
    if (!fits(width, kWindowMinimum.width()) || !fits(height, kWindowMinimum.height())) return;
    if (std::abs(x) > kLargestFrame || std::abs(y) > kLargestFrame) return;
    settingsWindow_->setGeometry(x, y, width, height);
}

}  // namespace quarn
