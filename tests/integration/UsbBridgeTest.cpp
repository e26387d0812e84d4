// A phone attached "by USB": the phone's app listens on its port, the usbmux simulator carries
// the USB link's connect to it, and the handshake with the display server runs through the
// bridge.
#include "transport/DisplayServer.hpp"
#include "transport/net/SocketConnection.hpp"
#include "transport/usb/UsbLink.hpp"

#include "base/ManualQueue.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "support/LoopbackListener.hpp"
#include "support/PhoneApp.hpp"
#include "support/PumpUntil.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/UsbMuxSimulator.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

namespace quarn {
namespace {

using testing::pumpUntil;

TEST(UsbBridge, PhoneOverUsbCompletesItsHandshakeAndIsSeenAsWired)
{
    sim::SimPlatform platform;
    ConnectionLog log;
    IoReactor reactor;
    // The server, the link and the phone all take their queues from this one, and each wait below
    // pumps it, so the test decides when their work and their timers go on.
    ManualQueue main;
    testing::TemporaryFolder folder;
    testing::LoopbackListener phonePort;
    testing::UsbMuxSimulator usbmuxd(folder.path() / "usbmuxd", phonePort.port());
    usbmuxd.setDevices({{.id = 3}});

    std::optional<int> helloFrom;
    std::string serverCode;
    DisplayServer::Handlers handlers;
    // Only notes who called and with which code. The phone is let in further down, after the two
    // codes were compared.
    handlers.hello = [&](const DisplayHello&, bool, int id, const DisplayServer::PeerIdentity& identity) {
        helloFrom = id;
        serverCode = identity.code;
    };
    auto server = DisplayServer::make(main.makeQueue(DisplayServer::kQueueLabel),
                                      {.port = Listener::kAnyPort, .host = "127.0.0.1"},
                                      DisplayServer::Services::of(platform.platform(), reactor, log), handlers);
    server->start();
    ASSERT_TRUE(pumpUntil(main, [&] { return platform.serviceAdvertiser->current().has_value(); }));
    // The link is made with the port the server really listens on, so the server has to be started
    // and advertised before the link exists.
    std::uint16_t listenerPort = platform.serviceAdvertiser->current()->port;

    auto link = std::make_shared<UsbLink>(main.makeQueue(UsbLink::kQueueLabel), main, reactor,
                                          usbmuxd.socketPath().string(), listenerPort);
    link->start();
    main.advance(1.0);  // the first tick lists the phone and bridges it

    UniqueFd tunnelEnd;
    ASSERT_TRUE(pumpUntil(main, [&] {
        // An accepted connection is kept: without the check, a later round would overwrite it with
        // an empty descriptor and close it.
        if (!tunnelEnd) tunnelEnd = phonePort.acceptNow();
        return bool(tunnelEnd);
    }));
    // The reactor serves this socket from here on, and a blocking read or write would hold up
    // everything else it serves.
    ASSERT_EQ(::fcntl(tunnelEnd.get(), F_SETFL, O_NONBLOCK), 0);
    auto phoneQueue = main.makeQueue("phone");
    auto phone = testing::PhoneApp::make(*phoneQueue, {});
    // release() gives the descriptor away, so tunnelEnd no longer closes it at the end of the
    // test.
    phone->start(SocketConnection::adopt(reactor, tunnelEnd.release()));
    // Also stops when the connection has ended, so that a failed handshake shows at once and not
    // after the full wait. The next line tells the two cases apart.
    ASSERT_TRUE(pumpUntil(main, [&] { return phone->code().has_value() || phone->ended(); }));
    ASSERT_TRUE(phone->code());

    phone->sendHello({1178, 2556, 3, "usb phone", "iPhone16,1", "device", {}, {}});
    ASSERT_TRUE(pumpUntil(main, [&] { return helloFrom.has_value(); }));
    // Each end reports its own code, and equal codes show that both finished the same handshake
    // across the bridge.
    EXPECT_EQ(serverCode, *phone->code());
    server->authorize(*helloFrom, {}, main, [](bool) {});
    ASSERT_TRUE(pumpUntil(main, [&] { return phone->welcome().has_value(); }));
    EXPECT_TRUE(server->wired());
}

}  // namespace
}  // namespace quarn
