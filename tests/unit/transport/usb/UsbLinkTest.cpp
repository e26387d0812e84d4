#include "transport/usb/UsbLink.hpp"

#include "base/ManualQueue.hpp"
#include "support/LoopbackListener.hpp"
#include "support/PumpUntil.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/UsbMuxSimulator.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace quarn {
namespace {

using testing::LoopbackListener;
using testing::pumpUntil;
using testing::UsbMuxSimulator;
namespace LoopbackIo = testing::LoopbackIo;

std::size_t count(const std::vector<UsbMuxSimulator::Client>& clients, const std::string& type)
{
    std::size_t n = 0;
    for (const auto& client : clients) {
        for (const auto& request : client.requests) n += request.messageType == type;
    }
    return n;
}

Bytes randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    Bytes out(size);
    for (std::size_t i = 0; i < size; i += 4) {
        std::uint32_t word = generator();
        std::memcpy(out.data() + i, &word, std::min<std::size_t>(4, size - i));
    }
    return out;
}

class UsbLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim.setDevices({{.id = 1}});
        link = std::make_shared<UsbLink>(main.makeQueue(UsbLink::kQueueLabel), main, reactor, socketPath.string(),
                                         listener.port());
        link->start();
        startedAt = main.uptime();
    }

    double elapsed() const { return main.uptime() - startedAt; }

    std::size_t bridges() { return count(sim.clients(), "Connect") - refusedConnects(); }

    std::size_t refusedConnects()
    {
        std::size_t n = 0;
        for (const auto& client : sim.clients())
            n += !client.requests.empty() && client.requests[0].messageType == "Connect" && !client.spliced;
        return n;
    }

    // Moves time on one second at a time until a new bridge starts (at most `limit` seconds).
    bool advanceUntilBridge(double limit)
    {
        std::size_t before = bridges();
        for (double waited = 0; waited < limit; waited += 1.0) {
            main.advance(1.0);
            if (bridges() > before) return true;
        }
        return false;
    }

    // The two ends of the bridge just started: the phone's side and the listener's side.
    struct Ends {
        UniqueFd phone;
        UniqueFd mac;
    };
    Ends acceptBoth()
    {
        Ends ends;
        pumpUntil(main, [&] {
            if (!ends.phone) ends.phone = phone.acceptNow();
            if (!ends.mac) ends.mac = listener.acceptNow();
            return ends.phone && ends.mac;
        });
        return ends;
    }

    // Serves the link until the peer at `fd` sees its stream end.
    bool pumpUntilClosed(int fd)
    {
        Bytes ignored;
        return pumpUntil(main, [&] { return !LoopbackIo::readAvailable(fd, ignored); });
    }

    // A bridge whose phone side closes after `lifetime` seconds; returns when it is torn down.
    void runBridge(double lifetime)
    {
        Ends ends = acceptBoth();
        ASSERT_TRUE(ends.phone && ends.mac);
        main.advance(lifetime);
        ends.phone.reset();
        ASSERT_TRUE(pumpUntilClosed(ends.mac.get()));
    }

    IoReactor reactor;
    ManualQueue main;
    testing::TemporaryFolder folder;
    std::filesystem::path socketPath = folder.path() / "usbmuxd";
    LoopbackListener phone;     // the receiver app's port on the phone
    LoopbackListener listener;  // stands in for the display server's listener
    UsbMuxSimulator sim{socketPath, phone.port()};
    std::shared_ptr<UsbLink> link;
    double startedAt = 0;
};

TEST_F(UsbLinkTest, WithNoPhoneEveryTickOpensListsAndCloses)
{
    sim.setDevices({});
    main.advance(0.999);
    EXPECT_TRUE(sim.clients().empty());
    main.advance(0.001);
    EXPECT_EQ(sim.clients().size(), 1u);
    main.advance(1.999);
    EXPECT_EQ(sim.clients().size(), 1u);
    main.advance(0.001);
    main.advance(2.0);
    ASSERT_TRUE(sim.waitUntil(
        [](const auto& clients) {
            return clients.size() == 3 && clients[0].closed && clients[1].closed && clients[2].closed;
        },
        5.0));
    for (const auto& client : sim.clients()) {
        ASSERT_EQ(client.requests.size(), 1u);
        EXPECT_EQ(client.requests[0].messageType, "ListDevices");
    }
}

TEST_F(UsbLinkTest, NoUsbmuxdMeansNothingHappens)
{
    std::filesystem::path elsewhere = folder.path() / "absent";
    auto lonely = std::make_shared<UsbLink>(main.makeQueue(UsbLink::kQueueLabel), main, reactor, elsewhere.string(),
                                            listener.port());
    lonely->start();
    link.reset();
    main.advance(10.0);
    EXPECT_TRUE(sim.clients().empty());
    EXPECT_FALSE(listener.acceptNow());
}

// The user is told once that usbmuxd is missing, and once that it answers again, not at every poll.
TEST_F(UsbLinkTest, TellsWhenUsbmuxdStartsAndStopsAnswering)
{
    std::filesystem::path elsewhere = folder.path() / "later";
    std::vector<bool> told;
    auto watched = std::make_shared<UsbLink>(
        main.makeQueue(UsbLink::kQueueLabel), main, reactor, elsewhere.string(),
        UsbLink::Handlers{.listenerPort = [port = listener.port()]() -> std::optional<std::uint16_t> { return port; },
                          .serviceChanged = [&](bool answers) { told.push_back(answers); }});
    watched->start();
    link.reset();
    main.advance(7.0);
    EXPECT_EQ(told, std::vector<bool>{false});
    {
        UsbMuxSimulator later(elsewhere);
        later.setDevices({});
        main.advance(4.0);
        EXPECT_EQ(told, (std::vector<bool>{false, true}));
    }
    main.advance(4.0);
    EXPECT_EQ(told, (std::vector<bool>{false, true, false}));
}

TEST_F(UsbLinkTest, AppNotListeningIsRetriedEveryTickWithoutBackoff)
{
    phone.close();
    for (int tick = 1; tick <= 4; ++tick) {
        main.advance(tick == 1 ? 1.0 : 2.0);
        auto clients = sim.clients();
        EXPECT_EQ(count(clients, "ListDevices"), static_cast<std::size_t>(tick));
        EXPECT_EQ(count(clients, "Connect"), static_cast<std::size_t>(tick));
    }
    EXPECT_TRUE(sim.waitUntil(
        [](const auto& clients) {
            for (const auto& client : clients) {
                if (!client.closed) return false;
            }
            return true;
        },
        5.0));
    EXPECT_FALSE(listener.acceptNow());
}

TEST_F(UsbLinkTest, FirstAcceptingDeviceIsBridgedAndPollingRestsWhileItIsUp)
{
    sim.setDevices({{.id = 5}, {.id = 6, .connectionType = "Network"}, {.id = 7}, {.id = 8}});
    sim.setConnectReply(5, 3);
    main.advance(1.0);
    auto clients = sim.clients();
    ASSERT_EQ(clients.size(), 3u);
    EXPECT_EQ(clients[1].requests[0].deviceId, 5u);
    EXPECT_EQ(clients[1].requests[0].portNumber, 52922u);
    EXPECT_EQ(clients[2].requests[0].deviceId, 7u);
    EXPECT_TRUE(clients[2].spliced);
    EXPECT_TRUE(sim.waitUntil([](const auto& clients) { return clients[1].closed; }, 5.0));

    Ends ends = acceptBoth();
    ASSERT_TRUE(ends.phone && ends.mac);
    main.advance(20.0);
    EXPECT_EQ(sim.clients().size(), 3u);  // no listing, and device 8 is not tried, while bridged
}

TEST_F(UsbLinkTest, BytesPassBothWaysUnchangedFromTheLoopbackAddress)
{
    main.advance(1.0);
    Ends ends = acceptBoth();
    ASSERT_TRUE(ends.phone && ends.mac);

    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    ASSERT_EQ(::getpeername(ends.mac.get(), reinterpret_cast<sockaddr*>(&peer), &size), 0);
    EXPECT_EQ(ntohl(peer.sin_addr.s_addr), INADDR_LOOPBACK);

    Bytes up = randomBytes(3 << 20, 1);  // more than one 1 MiB chunk
    Bytes down = randomBytes(5 << 20, 2);
    Bytes gotUp;
    Bytes gotDown;
    std::size_t sentUp = 0;
    std::size_t sentDown = 0;
    bool flowed = pumpUntil(main, [&] {
        sentUp = LoopbackIo::writeSome(ends.phone.get(), up, sentUp);
        sentDown = LoopbackIo::writeSome(ends.mac.get(), down, sentDown);
        LoopbackIo::readAvailable(ends.mac.get(), gotUp);
        LoopbackIo::readAvailable(ends.phone.get(), gotDown);
        return gotUp.size() >= up.size() && gotDown.size() >= down.size();
    });
    ASSERT_TRUE(flowed) << gotUp.size() << " " << gotDown.size();
    EXPECT_TRUE(gotUp == up);
    EXPECT_TRUE(gotDown == down);
}

// A reader that does not keep up holds the writer on the other side back, through the bridge,
// instead of the bridge buffering whatever the writer sends; once the reader drains, every byte
// arrives unchanged.
TEST_F(UsbLinkTest, SlowReaderHoldsTheWriterBackInBothDirections)
{
    constexpr std::size_t kBound = 256 << 10;
    // Well above the bound plus what the sockets on the way hold (some MiB, as the system
    // tunes their buffers), and well below what an unbounded bridge takes in.
    constexpr std::size_t kHeldBackBy = 24 << 20;
    link = std::make_shared<UsbLink>(main.makeQueue(UsbLink::kQueueLabel), main, reactor, socketPath.string(),
                                     listener.port(), kBound);
    link->start();
    main.advance(1.0);
    Ends ends = acceptBoth();
    ASSERT_TRUE(ends.phone && ends.mac);
    const Bytes data = randomBytes(kHeldBackBy + 1, 3);

    struct Direction {
        const char* name;
        int writer;
        int reader;
    };
    for (const Direction& d : {Direction{"display server to phone", ends.mac.get(), ends.phone.get()},
                               Direction{"phone to display server", ends.phone.get(), ends.mac.get()}}) {
        SCOPED_TRACE(d.name);
        int small = 64 << 10;  // keeps the test's own sockets from holding much
        ::setsockopt(d.writer, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ::setsockopt(d.reader, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        std::size_t sent = 0;
        int idleRounds = 0;
        // Serve the bridge while the writer writes and nobody reads, until the writer has made
        // no progress for a while.
        pumpUntil(main, [&] {
            std::size_t before = sent;
            sent = LoopbackIo::writeSome(d.writer, data, sent);
            idleRounds = sent == before ? idleRounds + 1 : 0;
            return idleRounds >= 50 || sent == data.size();
        });
        EXPECT_LT(sent, data.size());

        Bytes got;
        bool drained = pumpUntil(main, [&] {
            LoopbackIo::readAvailable(d.reader, got);
            return got.size() >= sent;
        });
        ASSERT_TRUE(drained) << got.size() << " of " << sent;
        EXPECT_TRUE(got == Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(sent)));
    }
}

TEST_F(UsbLinkTest, LoopbackFailureClosesTheTunnel)
{
    listener.close();
    main.advance(1.0);
    UniqueFd phoneEnd;
    ASSERT_TRUE(pumpUntil(main, [&] {
        if (!phoneEnd) phoneEnd = phone.acceptNow();
        return bool(phoneEnd);
    }));
    EXPECT_TRUE(pumpUntilClosed(phoneEnd.get()));
    EXPECT_TRUE(sim.waitUntil([](const auto& clients) { return clients.back().closed; }, 5.0));
}

TEST_F(UsbLinkTest, ShortBridgesBackOffDoublingToAMinute)
{
    ASSERT_TRUE(advanceUntilBridge(1.0));
    // Each bridge's phone side closes after 1 s. The earliest next attempt is 4, 8, 16, 32, 60,
    // 60 s after each end; ticks fall every 2 s, a second after each end, so the attempt comes
    // on the first tick past that time.
    std::vector<double> gaps;
    for (int bridge = 0; bridge < 6; ++bridge) {
        runBridge(1.0);
        double endedAt = elapsed();
        ASSERT_TRUE(advanceUntilBridge(70.0));
        gaps.push_back(elapsed() - endedAt);
    }
    EXPECT_EQ(gaps, (std::vector<double>{5, 9, 17, 33, 61, 61}));
}

TEST_F(UsbLinkTest, LongBridgeLetsTheNextTickBridgeAtOnceAndResetsTheBackoff)
{
    ASSERT_TRUE(advanceUntilBridge(1.0));
    runBridge(1.0);
    ASSERT_TRUE(advanceUntilBridge(10.0));
    runBridge(1.0);  // the back-off now stands at 8 s
    ASSERT_TRUE(advanceUntilBridge(20.0));

    runBridge(600.0);
    double endedAt = elapsed();
    ASSERT_TRUE(advanceUntilBridge(2.0));
    EXPECT_LE(elapsed() - endedAt, 2.0);

    runBridge(1.0);
    endedAt = elapsed();
    ASSERT_TRUE(advanceUntilBridge(10.0));
    EXPECT_EQ(elapsed() - endedAt, 5.0);  // 4 s again, on the next tick
}

// The display server's listener may hold another port than 47821 (or none, between failures):
// the phone is bridged only to the port the listener holds at that moment.
TEST(UsbLinkListener, BridgesOnlyToTheListenersCurrentPort)
{
    IoReactor reactor;
    ManualQueue main;
    testing::TemporaryFolder folder;
    LoopbackListener phone;
    LoopbackListener listener;
    UsbMuxSimulator sim{folder.path() / "usbmuxd", phone.port()};
    sim.setDevices({{.id = 1}});
    std::optional<std::uint16_t> listening;
    auto link = std::make_shared<UsbLink>(
        main.makeQueue(UsbLink::kQueueLabel), main, reactor, sim.socketPath().string(),
        UsbLink::Handlers{.listenerPort = [&listening] { return listening; }, .serviceChanged = {}});
    link->start();

    main.advance(5.0);
    EXPECT_EQ(count(sim.clients(), "Connect"), 0u);

    listening = listener.port();
    main.advance(2.0);
    UniqueFd phoneEnd;
    UniqueFd macEnd;
    ASSERT_TRUE(pumpUntil(main, [&] {
        if (!phoneEnd) phoneEnd = phone.acceptNow();
        if (!macEnd) macEnd = listener.acceptNow();
        return phoneEnd && macEnd;
    }));
}

}  // namespace
}  // namespace quarn
