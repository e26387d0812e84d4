// Process entry: chooses the desktop's platform services, creates the application and its main
// queue, hands a second launch over to the running program, runs the launch sequence and serves
// the main queue until the program ends.

#include "app/AppDelegate.hpp"
#include "app/AppIcon.hpp"
#include "app/MenuBarIcon.hpp"
#include "app/QtAlerts.hpp"
#include "app/QtMainQueue.hpp"
#include "app/SignalWatcher.hpp"
#include "app/SingleInstance.hpp"
#include "app/Updater.hpp"
#include "display/ExtendedDisplay.hpp"
#include "model/ConnectionLog.hpp"
#include "model/Settings.hpp"
#include "platform/linux/LinuxPlatform.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>

#include <signal.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Names another folder to look for the dongle in (a simulated dongle's folder, for instance).
constexpr const char* kSerialFolderVariable = "QUARN_SERIAL_DIR";
// Names another socket for the USB multiplexing service (a simulated one's, for instance).
constexpr const char* kUsbmuxSocketVariable = "QUARN_USBMUXD_SOCKET";

// Leaves at once, without static destructors: the server and connection threads are still
// running and would use what those destroy. The next launch repairs what is left. Settings changed
// within the last second are still waiting to be written; they are written first.
[[noreturn]] void endProcess(int status)
{
    quarn::Platform::current().defaults->flush();
    quarn::ConnectionLog::flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace quarn;

    // Before any thread starts, so that the termination signals wait for the delegate's watcher.
    SignalWatcher::block({SIGTERM, SIGINT, SIGHUP});

    // Without an X display (a service, a test) the program runs without visible windows.
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::fprintf(stderr, "quarn: no X display, running without windows\n");
    }
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationVersion(QStringLiteral(QUARN_VERSION));
    QApplication::setWindowIcon(AppIcon::icon());

    const QString socket = SingleInstance::socketName();
    if (SingleInstance::tellRunning(socket)) {
        std::fprintf(stderr, "quarn: already running; its settings are opened\n");
        return 0;
    }

    Platform platform = linux_desktop::makePlatform();
    platform.alerts = std::make_shared<QtAlerts>();
    Platform::install(std::move(platform));
    std::fprintf(stderr, "quarn: using the Linux desktop services\n");

    QtMainQueue mainQueue("main");
    const char* serialFolder = std::getenv(kSerialFolderVariable);
    const char* usbmuxVariable = std::getenv(kUsbmuxSocketVariable);
    const std::string usbmuxSocket = usbmuxVariable && *usbmuxVariable ? usbmuxVariable : UsbMux::kSocketPath;
    AppDelegate delegate({
        .main = mainQueue,
        .clock = Clock::system(),
        .serialDevices = {serialFolder && *serialFolder ? serialFolder : linux_desktop::kSerialDeviceFolder,
                          {linux_desktop::kSerialDevicePrefix}},
        .settings = []() -> Settings& { return Settings::shared(); },
        .extendedDisplay = [&mainQueue, &usbmuxSocket]() -> ExtendedDisplay& {
            return ExtendedDisplay::shared(mainQueue, usbmuxSocket);
        },
        .updater = []() -> Updater& { return Updater::shared(); },
        .trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); },
        .visibleScreenAreas = [] {
            std::vector<QRect> areas;
            if (QScreen* main = QGuiApplication::primaryScreen()) areas.push_back(main->availableGeometry());
            for (QScreen* screen : QGuiApplication::screens()) {
                if (screen != QGuiApplication::primaryScreen()) areas.push_back(screen->availableGeometry());
            }
            return areas;
        },
        .reduceMotion = [] { return Platform::current().appearance->reducesMotion(); },
        .screenColourBehind = MenuBarIcon::screenColourBehind,
        .exit = endProcess,
    });

    SingleInstance instance;
    if (!instance.listen(socket, [&delegate] { delegate.applicationShouldHandleReopen(); })) {
        std::fprintf(stderr, "quarn: cannot listen for later launches\n");
    }

    mainQueue.async([&delegate] {
        delegate.applicationDidFinishLaunching();
        // The launch sequence has run; the main queue now serves the application.
        std::fprintf(stderr, "quarn: ready\n");
    });
    QApplication::exec();
    endProcess(0);
}
