// Process entry: chooses the desktop's platform services, creates the main queue, runs the
// launch sequence and serves the main queue until a termination signal.

#include "app/SignalWatcher.hpp"
#include "base/EventLoop.hpp"
#include "model/ConnectionLog.hpp"
#include "dongle/SerialLink.hpp"
#include "platform/linux/LinuxPlatform.hpp"
#include "transport/DisplayServer.hpp"
#include "transport/UsbLink.hpp"

#include <signal.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Names another folder to look for the dongle in (a simulated dongle's folder, for instance).
constexpr const char* kSerialFolderVariable = "QUARN_SERIAL_DIR";
constexpr const char* kPhoneModelKey = "phoneModel";

}  // namespace

int main()
{
    using namespace quarn;

    Platform::install(linux_desktop::makePlatform());
    std::fprintf(stderr, "quarn: using the Linux desktop services\n");

    EventLoop mainQueue("main");

    const char* serialFolder = std::getenv(kSerialFolderVariable);
    auto defaults = Platform::current().defaults;
    SerialLink serial(mainQueue, Clock::system(),
                      {serialFolder && *serialFolder ? serialFolder : linux_desktop::kSerialDeviceFolder,
                       {linux_desktop::kSerialDevicePrefix}},
                      {[defaults] { return defaults->string(kPhoneModelKey).value_or(""); },
                       [defaults](const std::string& model) { defaults->set(kPhoneModelKey, model); }});

    serial.start();

    // SIGTERM, SIGINT and SIGHUP end the process with status 0 once the cursor is back with the
    // computer (nothing else is torn down; the next launch repairs what is left). It leaves at
    // once, without static destructors: the server and connection threads are still running and
    // would use what those destroy.
    SignalWatcher signals(mainQueue, {SIGTERM, SIGINT, SIGHUP}, [](int) {
        ConnectionLog::flush();
        std::fflush(nullptr);
        std::_Exit(0);
    });

    // Phones can find this Mac, connect and finish their handshake from here on. Until the
    // extended display owns the server, a hello has no one to answer it and the phone stays
    // pending. The server lives for the whole run.
    std::shared_ptr<DisplayServer> displayServer = DisplayServer::make();
    displayServer->start();

    // The USB path: bridges a phone attached by USB to the display server's listener. It runs
    // for the rest of the process.
    auto usbLink = std::make_shared<UsbLink>();
    usbLink->start();

    // The launch sequence has run; the main queue now serves the application.
    std::fprintf(stderr, "quarn: ready\n");
    mainQueue.run();
    return 0;
}
