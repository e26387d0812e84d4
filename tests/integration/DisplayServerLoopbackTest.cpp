// The display server on a real listener, with phones over 127.0.0.1.
#include "transport/DisplayServer.hpp"

#include "base/ManualQueue.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "support/ConnectionLogRecorder.hpp"
#include "support/PhoneApp.hpp"
#include "support/PumpUntil.hpp"
#include "transport/link/QuarnIdentity.hpp"
#include "transport/net/SocketConnection.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

namespace quarn {
namespace {

using testing::PhoneApp;
using testing::pumpUntil;

class DisplayServerLoopback : public ::testing::Test {
protected:
    std::shared_ptr<DisplayServer> startServer(std::uint16_t port, DisplayServer::Handlers handlers = {})
    {
        auto server =
            DisplayServer::make(serverQueue, {.port = port, .host = "127.0.0.1"},
                                DisplayServer::Services::of(sim.platform(), reactor, log), std::move(handlers));
        server->start();
        EXPECT_TRUE(pumpUntil(main, [&] { return sim.serviceAdvertiser->current().has_value(); }));
        return server;
    }

    std::uint16_t advertisedPort() { return sim.serviceAdvertiser->current()->port; }

    std::shared_ptr<PhoneApp> phone()
    {
        auto client = PhoneApp::make(*phoneQueue, {});
        client->connect(reactor, "127.0.0.1", advertisedPort());
        EXPECT_TRUE(pumpUntil(main, [&] { return client->code().has_value() || client->ended(); }));
        return client;
    }

    static std::string fingerprintOf(const PhoneApp& phone)
    {
        return QuarnIdentity::fingerprint(phone.publicKey()).substr(0, 8);
    }

    // The options of this process's ends of the TCP connections accepted on `port` (the server's
    // ends of its phones' connections), read from the sockets themselves.
    std::vector<TcpOptions> acceptedOn(std::uint16_t port)
    {
        std::vector<TcpOptions> found;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            const int fd = std::stoi(entry.path().filename().string());
            sockaddr_in local{};
            sockaddr_in peer{};
            socklen_t length = sizeof local;
            if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET ||
                ntohs(local.sin_port) != port)
                continue;
            length = sizeof peer;
            if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;  // the listener
            found.push_back(SocketConnection::adopt(reactor, ::dup(fd))->options());
        }
        return found;
    }

    bool logged(const std::string& line)
    {
        const auto lines = log.lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // First: the servers and phones use them until the end of the test.
    testing::ConnectionLogRecorder log;
    IoReactor reactor;
    sim::SimPlatform sim;
    ManualQueue main;
    std::shared_ptr<SerialQueue> serverQueue{main.makeQueue(DisplayServer::kQueueLabel)};
    std::unique_ptr<SerialQueue> phoneQueue{main.makeQueue("phone")};
};

TEST_F(DisplayServerLoopback, PhonesConnectHandshakeSayHelloAndAreWelcomed)
{
    std::vector<std::pair<int, std::string>> hellos;
    DisplayServer::Handlers handlers;
    handlers.hello = [&](const DisplayHello& hello, bool, int id, const DisplayServer::PeerIdentity& identity) {
        hellos.emplace_back(id, identity.code);
        EXPECT_EQ(hello.name, "phone " + std::to_string(id));
    };
    auto server = startServer(Listener::kAnyPort, handlers);

    std::vector<std::shared_ptr<PhoneApp>> phones;
    for (int i = 1; i <= 3; ++i) {
        phones.push_back(phone());
        ASSERT_TRUE(phones.back()->code()) << i;
        phones.back()->sendHello({1178, 2556, 3, "phone " + std::to_string(i), "iPhone16,1", "device", {}, {}});
        ASSERT_TRUE(pumpUntil(main, [&] { return hellos.size() == std::size_t(i); }));
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(hellos[i].first, i + 1);
        EXPECT_EQ(hellos[i].second, *phones[i]->code());
    }

    std::optional<bool> admitted;
    server->authorize(2, {}, main, [&](bool ok) { admitted = ok; });
    ASSERT_TRUE(pumpUntil(main, [&] { return phones[1]->welcome().has_value(); }));
    EXPECT_EQ(admitted, true);
    EXPECT_EQ(phones[1]->welcome(), server->mac());
    // Over loopback the phone looks as if it came through the USB bridge.
    EXPECT_TRUE(server->wired());
}

TEST_F(DisplayServerLoopback, APhoneThatNeverSaysHelloIsClosedAfterTenSeconds)
{
    auto server = startServer(Listener::kAnyPort);
    auto silent = phone();
    ASSERT_TRUE(silent->code());
    // The Mac's side of the handshake finishes when it has read the phone's last message.
    ASSERT_TRUE(pumpUntil(main, [&] { return logged("#1 鍵を確かめました（" + fingerprintOf(*silent) + "…）"); }));
    main.advance(10.0);
    EXPECT_TRUE(pumpUntil(main, [&] { return silent->ended(); }));
    EXPECT_TRUE(logged("#1 名乗らないので閉じました"));
}

TEST_F(DisplayServerLoopback, APhoneWhoseNetworkGoesIsGivenUpWithinTenSecondsWhateverIsSent)
{
    auto server = startServer(Listener::kAnyPort);
    auto connected = phone();
    ASSERT_TRUE(connected->code());
    const std::vector<TcpOptions> accepted = acceptedOn(advertisedPort());
    ASSERT_EQ(accepted.size(), 1u);
    const TcpOptions& options = accepted.front();
    EXPECT_TRUE(options.noDelay);
    EXPECT_TRUE(options.keepAlive);
    // Nothing waiting to be sent: the last keep-alive probe goes unanswered 10 s after the
    // phone's last packet.
    EXPECT_EQ(options.keepAliveIdleSeconds + options.keepAliveIntervalSeconds * options.keepAliveCount, 10);
    // Data waiting for its acknowledgement (no probes are sent then): given up after as long.
    EXPECT_EQ(options.userTimeoutMilliseconds, 10'000);
}

TEST_F(DisplayServerLoopback, ATakenPortFallsBackToOneTheSystemChooses)
{
    auto occupant = Listener::create(reactor, Listener::kAnyPort, {}, "127.0.0.1");
    const std::uint16_t taken = occupant->port();
    auto server = startServer(taken);
    EXPECT_NE(advertisedPort(), taken);
    EXPECT_TRUE(logged("待ち受けを始めました（番号 " + std::to_string(advertisedPort()) + "）"));
    auto client = phone();
    EXPECT_TRUE(client->code());
}

}  // namespace
}  // namespace quarn
