// Process entry: reads the command line, hands a second launch over to the running program,
// chooses the desktop (the X display, or none), creates the application and its main queue with
// the desktop's platform services, runs the launch sequence and serves the main queue until the
// program ends.

#include "app/AppDelegate.hpp"
#include "app/AppIcon.hpp"
#include "app/CommandLine.hpp"
#include "app/MenuBarIcon.hpp"
#include "app/QtAlerts.hpp"
#include "app/QtMainQueue.hpp"
#include "app/SignalWatcher.hpp"
#include "app/SingleInstance.hpp"
#include "app/TerminalReport.hpp"
#include "app/Updater.hpp"
#include "base/L10n.hpp"
#include "base/ThreadQueue.hpp"
#include "display/ExtendedDisplay.hpp"
#include "model/ConnectionLog.hpp"
#include "model/ConnectionLogLines.hpp"
#include "model/Settings.hpp"
#include "platform/linux/LinuxPlatform.hpp"
#include "platform/linux/X11Connection.hpp"
#include "platform/linux/XdgFolders.hpp"
#include "transport/UnadmittedRoom.hpp"
#include "transport/net/DescriptorLimit.hpp"
#include "transport/net/IoReactor.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using quarn::TerminalReport;

// Names another folder to look for the dongle in (a simulated dongle's folder, for instance).
constexpr const char* kSerialFolderVariable = "QUARN_SERIAL_DIR";
// Names another socket for the USB multiplexing service (a simulated one's, for instance).
constexpr const char* kUsbmuxSocketVariable = "QUARN_USBMUXD_SOCKET";
constexpr const char* kQtPlatformVariable = "QT_QPA_PLATFORM";
// Exit statuses besides 0: the X display cannot be used (or no program runs to be reopened);
// the command line is not understood; the running program did not answer a later launch.
constexpr int kStatusFailure = 1;
constexpr int kStatusUsage = 2;
constexpr int kStatusNoAnswer = 3;

// Where Qt's own messages go: they are the toolkit's, not the user's, so only --verbose shows
// them (its fatal messages always, as they end the process).
const TerminalReport* qtMessageReport = nullptr;

void qtMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    const TerminalReport::Weight weight =
        type == QtFatalMsg ? TerminalReport::Weight::problem : TerminalReport::Weight::detail;
    if (qtMessageReport) qtMessageReport->line(weight, "Qt: " + message.toStdString());
}

// Leaves at once, without destructors: the server and connection threads are still running and
// would use what those destroy. The next launch repairs what is left. Settings changed within the
// last second are still waiting to be written to `defaults`, and lines noted last to `log`; they
// are written first.
[[noreturn]] void endProcess(quarn::Defaults& defaults, quarn::ConnectionLog& log, int status)
{
    defaults.flush();
    log.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The program's windows and its desktop services use the X display named by DISPLAY. Without
// one (a service, a test) the program runs without visible windows, on Qt's offscreen platform.
// Answers whether there is an X display; none when DISPLAY names one that cannot be opened.
std::optional<bool> chooseDesktop(const TerminalReport& terminal)
{
    const std::string display = variable("DISPLAY");
    const std::string qtPlatform = variable(kQtPlatformVariable);
    if (display.empty()) {
        if (qtPlatform.empty()) ::setenv(kQtPlatformVariable, "offscreen", 1);
        terminal.say(TerminalReport::Weight::problem, "terminal.noDisplay");
        return false;
    }
    // Checked first, since Qt ends the process when its X display cannot be opened.
    if (quarn::linux_desktop::X11Connection(display).get() == nullptr) {
        terminal.say(TerminalReport::Weight::problem, "terminal.deadDisplay %@", {display});
        return std::nullopt;
    }
    // The desktop services speak X; the windows go to the same server (also under Wayland).
    if (qtPlatform.empty()) ::setenv(kQtPlatformVariable, "xcb", 1);
    return true;
}

std::string faultKey(quarn::linux_desktop::FolderFault fault)
{
    using quarn::linux_desktop::FolderFault;
    switch (fault) {
    case FolderFault::unusable: return "terminal.folderFault.unusable";
    case FolderFault::link: return "terminal.folderFault.link";
    case FolderFault::notFolder: return "terminal.folderFault.notFolder";
    case FolderFault::otherOwner: return "terminal.folderFault.otherOwner";
    case FolderFault::openToOthers: return "terminal.folderFault.openToOthers";
    }
    return {};
}

// Where later launches find the running program: a socket in a folder of the user's own. Each
// folder passed over is told, as is having none (later launches then start another program).
std::optional<std::filesystem::path> socketForLaterLaunches(const TerminalReport& terminal)
{
    namespace XdgFolders = quarn::linux_desktop::XdgFolders;
    const std::string uid = std::to_string(::getuid());
    const XdgFolders::RuntimeFolder runtime =
        XdgFolders::runtimeFolder(std::string(quarn::linux_desktop::kApplicationId) + "-" + uid);
    for (const auto& [folder, fault] : runtime.refused) {
        terminal.say(TerminalReport::Weight::problem, "terminal.instanceFolder.unsafe %@ %@",
                     {folder.string(), quarn::L10n::text(faultKey(fault))});
    }
    if (!runtime.folder) {
        terminal.say(TerminalReport::Weight::problem, "terminal.instanceFolder.none");
        return std::nullopt;
    }
    return *runtime.folder / ("quarn-" + uid);
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace quarn;

    // Before any thread starts, so that the termination signals wait for the delegate's watcher.
    SignalWatcher::block({SIGTERM, SIGINT, SIGHUP});
    // Terminal lines are best effort: a reader that went away (`quarn 2>&1 | head -n 1`) must
    // not end the program with the mouse and keyboard still on the phone.
    ::signal(SIGPIPE, SIG_IGN);

    const CommandLine command = CommandLine::parse(std::vector<std::string>(argv + 1, argv + argc));
    TerminalReport terminal(command.verbosity);
    if (!command.error.empty()) {
        terminal.line(TerminalReport::Weight::problem, command.error);
        return kStatusUsage;
    }
    if (command.action == CommandLine::Action::help) {
        std::fputs(CommandLine::helpText().c_str(), stdout);
        return 0;
    }
    if (command.action == CommandLine::Action::version) {
        std::printf("quarn %s\n", QUARN_VERSION);
        return 0;
    }

    // A second launch only hands the running program what was asked (the mode, else opening
    // its settings), before it touches the desktop or any file.
    const std::optional<std::filesystem::path> socket = socketForLaterLaunches(terminal);
    const SingleInstance::Answer answer =
        socket ? SingleInstance::tellRunning(*socket, {command.extendedMode}) : SingleInstance::Answer::nobody;
    switch (answer) {
    case SingleInstance::Answer::nobody: break;
    case SingleInstance::Answer::stranger:
        terminal.say(TerminalReport::Weight::problem, "terminal.alreadyRunning.stranger %@", {socket->string()});
        break;
    case SingleInstance::Answer::done:
        if (!command.extendedMode) terminal.say(TerminalReport::Weight::news, "terminal.alreadyRunning");
        else if (*command.extendedMode) terminal.say(TerminalReport::Weight::news, "terminal.alreadyRunning.extended");
        else terminal.say(TerminalReport::Weight::news, "terminal.alreadyRunning.control");
        return 0;
    case SingleInstance::Answer::unanswered:
        terminal.say(TerminalReport::Weight::problem, "terminal.alreadyRunning.noAnswer");
        return kStatusNoAnswer;
    }
    if (command.action == CommandLine::Action::reopen) {
        terminal.say(TerminalReport::Weight::news, "terminal.notRunning");
        return kStatusFailure;
    }

    // Every connection a host on the network opens costs a descriptor: as many as may be had,
    // before the display server sizes its room for them.
    const std::uint64_t descriptorsAtStart = DescriptorLimit::current();
    const std::uint64_t descriptors = DescriptorLimit::raiseToHard();
    terminal.say(TerminalReport::Weight::detail, "terminal.descriptors %lld %lld %lld",
                 {static_cast<long long>(descriptors), static_cast<long long>(descriptorsAtStart),
                  static_cast<long long>(UnadmittedRoom::placesFor(descriptors))});

    const std::optional<bool> hasXDisplay = chooseDesktop(terminal);
    if (!hasXDisplay) return kStatusFailure;
    qtMessageReport = &terminal;
    qInstallMessageHandler(qtMessage);
    // The toolkit gets no arguments: the command line is the program's own.
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationVersion(QStringLiteral(QUARN_VERSION));
    QApplication::setWindowIcon(AppIcon::icon());
    QGuiApplication::setDesktopFileName(QString::fromUtf8(linux_desktop::kApplicationId));

    // Kept for the whole run, as is everything below: the process ends without destroying them.
    ConnectionLog connectionLog;
    const std::optional<std::filesystem::path> logFile = linux_desktop::connectionLogFile();
    connectionLog.setFailureHandler(
        [&terminal](const ConnectionLog::Failure& failure) { terminal.connectionLogFailed(failure); });
    connectionLog.setFile(logFile);
    terminal.connectionLog(logFile);
    if (terminal.shows(TerminalReport::Weight::detail)) {
        connectionLog.setListener([&terminal](const std::string& line) {
            terminal.say(TerminalReport::Weight::detail, "terminal.log %@", {line});
        });
    }

    Platform platform = linux_desktop::makePlatform({
        .settingsMovedAside =
            [&terminal](const std::filesystem::path& aside) {
                terminal.say(TerminalReport::Weight::problem, "terminal.settings.movedAside %@", {aside.string()});
            },
        .settingsNotSaved =
            [&terminal, &connectionLog](const std::filesystem::path& file, const std::string& why) {
                terminal.say(TerminalReport::Weight::problem, "terminal.settings.notSaved %@ %@", {file.string(), why});
                connectionLog.note(ConnectionLogLines::settingsNotSaved(file.string(), why));
            },
        .discovery =
            [&terminal](linux_desktop::AvahiServiceAdvertiser::Availability availability) {
                terminal.discovery(availability);
            },
        .everyMoveWatched = [&terminal] { terminal.say(TerminalReport::Weight::news, "terminal.edge.everyMove"); },
        .encoder =
            [&terminal](const std::string& line) {
                terminal.say(TerminalReport::Weight::detail, "terminal.encoder %@", {line});
            },
    });
    platform.alerts = std::make_shared<QtAlerts>(Clock::system());
    terminal.say(TerminalReport::Weight::detail, "terminal.services");

    QtMainQueue mainQueue("main");
    IoReactor reactor;
    Updater updater = Updater::ofProgram();
    const std::string serialFolder = variable(kSerialFolderVariable);
    const std::string usbmuxVariable = variable(kUsbmuxSocketVariable);
    const std::string usbmuxSocket = usbmuxVariable.empty() ? UsbMux::kSocketPath : usbmuxVariable;
    // Made on first use.
    std::optional<Settings> settings;
    auto sharedSettings = [&settings, &platform]() -> Settings& {
        if (!settings) settings.emplace(platform);
        return *settings;
    };
    // Made on first use, at the extended display's step of the launch.
    std::shared_ptr<ExtendedDisplay> extendedDisplay;
    AppDelegate delegate({
        .main = mainQueue,
        .clock = Clock::system(),
        .log = connectionLog,
        .platform = platform,
        .serialDevices = {serialFolder.empty() ? linux_desktop::kSerialDeviceFolder : serialFolder,
                          {linux_desktop::kSerialDevicePrefix}},
        .settings = sharedSettings,
        .extendedDisplay = [&extendedDisplay, &platform, &mainQueue, &sharedSettings, &usbmuxSocket, &reactor,
                            &connectionLog, &terminal]() -> ExtendedDisplay& {
            if (!extendedDisplay) {
                extendedDisplay = ExtendedDisplay::makeForComputer(
                    platform, mainQueue, sharedSettings(), usbmuxSocket, reactor, connectionLog,
                    std::make_shared<ThreadQueue>(ScreenCapture::kQueueLabel, ScreenCapture::kThreadName),
                    [&terminal](const std::string& where, const std::string& why) {
                        terminal.say(TerminalReport::Weight::problem, "terminal.key.notSaved %@ %@", {where, why});
                    });
            }
            return *extendedDisplay;
        },
        .updater = [&updater]() -> Updater& { return updater; },
        .trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); },
        .visibleScreenAreas =
            [] {
                std::vector<QRect> areas;
                if (QScreen* main = QGuiApplication::primaryScreen()) areas.push_back(main->availableGeometry());
                for (QScreen* screen : QGuiApplication::screens()) {
                    if (screen != QGuiApplication::primaryScreen()) areas.push_back(screen->availableGeometry());
                }
                return areas;
            },
        .reduceMotion = [appearance = platform.appearance] { return appearance->reducesMotion(); },
        .screenColourBehind = MenuBarIcon::screenColourBehind,
        .exit = [defaults = platform.defaults,
                 &connectionLog](int status) { endProcess(*defaults, connectionLog, status); },
        .extendedModeAtLaunch = command.extendedMode,
        .notices = terminal.phoneNotices(*hasXDisplay, usbmuxSocket),
        .serialChanged = [&terminal](const SerialLink& serial) { terminal.dongleChanged(serial); },
        .closedWithoutTray =
            [&terminal] {
                terminal.say(TerminalReport::Weight::news, "terminal.window.closed %lld",
                             {static_cast<long long>(getpid())});
            },
    });

    SingleInstance instance(mainQueue, Clock::system(), [&delegate](const SingleInstance::Request& request) {
        delegate.applicationShouldHandleReopen(request.extendedMode);
    });
    if (socket && !instance.listen(*socket)) terminal.say(TerminalReport::Weight::problem, "terminal.noReopen");

    mainQueue.async([&delegate, &terminal] {
        delegate.applicationDidFinishLaunching();
        // The launch sequence has run; the main queue now serves the application.
        terminal.say(TerminalReport::Weight::news, "terminal.ready");
    });
    QApplication::exec();
    endProcess(*platform.defaults, connectionLog, 0);
}
