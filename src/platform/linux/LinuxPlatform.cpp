/*
 * Puts together the Linux services behind Platform: makePlatform builds them one after another,
 * passes on the notices they report through and returns the filled struct. The settings store
 * comes first and reads its file while it is made, so a file set aside is reported before the
 * other services are built. The helpers work out two paths: the program the login item starts and
 * the place of the connection log.
 */
#include "platform/linux/LinuxPlatform.hpp"

#include "platform/ffmpeg/FfmpegCompressionService.hpp"
#include "platform/ffmpeg/FfmpegEncoder.hpp"
#include "platform/linux/AvahiServiceAdvertiser.hpp"
#include "platform/linux/FileSecretStore.hpp"
#include "platform/linux/JsonFileDefaults.hpp"
#include "platform/linux/LinuxHostFacts.hpp"
#include "platform/linux/SysfsPowerSources.hpp"
#include "platform/linux/SyslogSystemLog.hpp"
#include "platform/linux/X11Appearance.hpp"
#include "platform/linux/X11CursorDisplay.hpp"
#include "platform/linux/X11Desktop.hpp"
#include "platform/linux/X11EventPoster.hpp"
#include "platform/linux/X11EventTap.hpp"
#include "platform/linux/X11InputAccess.hpp"
#include "platform/linux/X11PowerManagement.hpp"
#include "platform/linux/X11ScreenCapture.hpp"
#include "platform/linux/X11SystemSound.hpp"
#include "platform/linux/X11WindowServer.hpp"
#include "platform/linux/XdgAutostartLoginItems.hpp"
#include "platform/linux/XdgFolders.hpp"
#include "platform/posix/PosixSerialPorts.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace quarn::linux_desktop {

namespace {

constexpr const char* kConnectionLogName = "connection.log";

// The program that the login item starts: this very executable, unless it is the build folder's
// copy and the program has been installed (`cmake --install`, in the configured prefix or one
// on PATH): then the installed one, which outlives the build folder.
std::filesystem::path loginProgram()
{
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    // Without a readable link the running program is unknown, so the installed path fixed at build
    // time is taken, with no check here that it exists.
    if (error) return std::filesystem::path(QUARN_INSTALLED_PROGRAM);
    // getenv gives null when PATH is unset; empty text goes on in its place.
    const char* searchPath = std::getenv("PATH");
    return XdgAutostartLoginItems::programToStart(self, QUARN_BUILD_FOLDER, QUARN_INSTALLED_PROGRAM,
                                                  searchPath ? searchPath : "");
}

}  // namespace

Platform makePlatform(const Notices& notices)
{
    Platform p;
    // The null queue makes the store create a write queue of its own. The pointer keeps its
    // concrete type because movedAsideTo is asked of it below.
    auto defaults = std::make_shared<JsonFileDefaults>(JsonFileDefaults::standardPath(kApplicationId), nullptr,
                                                       notices.settingsNotSaved);
    // The move happened inside the constructor, so this is the first moment to tell of it; the
    // handler runs on the caller's thread, before makePlatform returns.
    if (defaults->movedAsideTo() && notices.settingsMovedAside) notices.settingsMovedAside(*defaults->movedAsideTo());
    p.defaults = defaults;
    p.hostFacts = std::make_shared<LinuxHostFacts>();
    p.serviceAdvertiser = std::make_shared<AvahiServiceAdvertiser>(notices.discovery);
    p.serialPorts = std::make_shared<PosixSerialPorts>();
    p.secretStore = std::make_shared<FileSecretStore>(FileSecretStore::standardFolder());
    ffmpeg::FfmpegEncoder::prepareProcess();
    p.compression = std::make_shared<ffmpeg::FfmpegCompressionService>(notices.encoder);
    p.loginItems = std::make_shared<XdgAutostartLoginItems>(XdgAutostartLoginItems::standardEntryPath(kApplicationId),
                                                            loginProgram());
    // Must stay above the event tap and the input access: both are handed p.systemLog, which would
    // still be unset if they were made earlier.
    p.systemLog = std::make_shared<SyslogSystemLog>();
    p.windowServer = std::make_shared<X11WindowServer>();
    p.eventTap = std::make_shared<X11EventTap>(p.systemLog, std::string{}, notices.everyMoveWatched);
    p.cursorDisplay = std::make_shared<X11CursorDisplay>();
    p.systemSound = std::make_shared<X11SystemSound>();
    p.screenCapture = std::make_shared<X11ScreenCapture>();
    p.powerSources = std::make_shared<SysfsPowerSources>();
    p.powerManagement = std::make_shared<X11PowerManagement>();
    p.inputAccess = std::make_shared<X11InputAccess>(p.systemLog);
    p.appearance = std::make_shared<X11Appearance>();
    p.eventPoster = std::make_shared<X11EventPoster>();
    // One object serves three roles, so accessibility, workspace and window list share its state,
    // and it lives until the last pointer to it is gone.
    auto desktop = std::make_shared<X11Desktop>();
    p.accessibility = desktop;
    p.workspace = desktop;
    p.windowList = desktop;
    return p;
}

std::optional<std::filesystem::path> connectionLogFile()
{
    std::optional<std::filesystem::path> state = XdgFolders::stateHome();
    // With no state folder there is no path to build on, so the caller gets none and must do
    // without a log file.
    if (!state) return std::nullopt;
    return *state / kApplicationId / kConnectionLogName;
}

}  // namespace quarn::linux_desktop
