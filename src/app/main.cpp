// Process entry: chooses the desktop's platform services, creates the main queue, runs the
// launch sequence and serves the main queue until a termination signal.

#include "app/CursorControl.hpp"
#include "app/PhoneControl.hpp"
#include "app/SignalWatcher.hpp"
#include "base/EventLoop.hpp"
#include "display/ExtendedDisplay.hpp"
#include "dongle/InputBridge.hpp"
#include "dongle/SerialLink.hpp"
#include "model/ConnectionLog.hpp"
#include "model/Settings.hpp"
#include "platform/linux/LinuxPlatform.hpp"

#include <signal.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Names another folder to look for the dongle in (a simulated dongle's folder, for instance).
constexpr const char* kSerialFolderVariable = "QUARN_SERIAL_DIR";
constexpr std::initializer_list<int> kTerminationSignals = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

int main()
{
    using namespace quarn;

    // Before any thread starts, so that the termination signals wait for the watcher below.
    SignalWatcher::block(kTerminationSignals);

    Platform::install(linux_desktop::makePlatform());
    std::fprintf(stderr, "quarn: using the Linux desktop services\n");

    EventLoop mainQueue("main");

    // The link to the dongle exists from the start and is never replaced.
    const char* serialFolder = std::getenv(kSerialFolderVariable);
    SerialLink serial(mainQueue, Clock::system(),
                      {serialFolder && *serialFolder ? serialFolder : linux_desktop::kSerialDeviceFolder,
                       {linux_desktop::kSerialDevicePrefix}},
                      {[] { return Settings::shared().phoneModel(); },
                       [](const std::string& model) { Settings::shared().setPhoneModel(model); }});

    // Phone control: the input bridge drives the phone through the dongle. Its callbacks toward
    // the extended display and the status icon are empty until those exist.
    InputBridge bridge(mainQueue, Clock::system(), serial, Settings::shared(),
                       {CursorControl::hide, CursorControl::show});
    PhoneControl::installSerialChanged(serial, bridge, {});
    PhoneControl::installBridgeCallbacks(bridge, {}, {}, {});


    // The launch sequence, in this order.

    // Settings. Creating the input bridge makes them; until it exists they are made here, so
    // that the quality migration, the removal of the legacy key and the phone kind happen at
    // every launch, not when the dongle first reports a model.
    Settings::shared();

    // The extended display. It owns the display server and the USB path: from `restore()` on,
    // phones can find this computer, connect and be admitted. It lives for the whole run.
    // exitPhoneControl, goHomeOnPhone and openPhoneApp reach the input bridge, and
    // onIconStateChange the menu-bar icon; neither exists in this program yet, so they stay
    // unset and are skipped.
    ExtendedDisplay& extendedDisplay = ExtendedDisplay::shared(mainQueue);
    extendedDisplay.restore();

    // The serial link starts looking for the dongle.
    serial.start();

    // SIGTERM, SIGINT and SIGHUP end the process with status 0 once the cursor is back with the
    // computer (nothing else is torn down; the next launch repairs what is left). It leaves at
    // once, without static destructors: the server and connection threads are still running and
    // would use what those destroy.
    SignalWatcher signals(mainQueue, kTerminationSignals, [&bridge](int) {
        PhoneControl::release(bridge);
        ConnectionLog::flush();
        std::fflush(nullptr);
        std::_Exit(0);
    });

    if (!bridge.startTap()) std::fprintf(stderr, "quarn: no event tap (no X display with XInput 2.1)\n");

    // The launch sequence has run; the main queue now serves the application.
    std::fprintf(stderr, "quarn: ready\n");
    mainQueue.run();
    return 0;
}
