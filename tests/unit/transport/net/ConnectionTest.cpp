/*
 * Checks what connections and listeners promise, on real loopback sockets and on in-memory pairs:
 * state reports, ordered bytes, the receive maximum, the end of a stream, cancelling and failing.
 * A probe collects the reports of one connection and keeps a receive armed by asking again from
 * its own callback. Reports arrive through a manual queue. Socket tests pump it until a condition
 * holds, since the system delivers in its own time, while memory tests just run it until idle.
 */
#include "base/ManualQueue.hpp"
#include "support/PumpUntil.hpp"
#include "transport/net/Listener.hpp"
#include "transport/net/MemoryConnection.hpp"
#include "transport/net/SocketConnection.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <string>
#include <vector>

namespace quarn {
namespace {

using testing::pumpUntil;
using State = Connection::State;

// Records what one connection reports.
struct Probe {
    std::vector<State> states;
    std::optional<ConnectionError> error;
    Bytes received;
    bool complete = false;
    std::optional<ConnectionError> receiveError;
    int receives = 0;

    // Call this before start, or the first states may be missed; the handler refers to the probe,
    // which has to outlive its use.
    void watch(Connection& c)
    {
        c.setStateHandler([this](State s, const std::optional<ConnectionError>& e) {
            states.push_back(s);
            // An error is kept even if a later state comes without one.
            if (e) error = e;
        });
    }

    // Keeps one receive armed until the stream ends or fails.
    void readAll(const std::shared_ptr<Connection>& c, std::size_t maximum = 1 << 20)
    {
        // The pending receive holds this callback, so a shared pointer in it would let the
        // connection keep itself alive.
        std::weak_ptr<Connection> weak = c;
        c->receive(1, maximum,
                   [this, weak, maximum](Bytes content, bool isComplete, const std::optional<ConnectionError>& e) {
                       // The final call counts too, even when it brings the end of the stream and
                       // no bytes.
                       ++receives;
                       received.insert(received.end(), content.begin(), content.end());
                       complete = isComplete;
                       receiveError = e;
                       if (auto c = weak.lock(); c && !isComplete && !e) readAll(c, maximum);
                   });
    }
};

struct SocketPair {
    std::shared_ptr<Listener> listener;
    std::shared_ptr<Connection> server;
    std::shared_ptr<SocketConnection> client;
};

SocketPair connectOverLoopback(IoReactor& reactor, ManualQueue& q, TcpOptions options = {})
{
    SocketPair pair;
    pair.listener = Listener::create(reactor, Listener::kAnyPort, options, "127.0.0.1");
    pair.listener->setNewConnectionHandler([&pair](std::shared_ptr<Connection> c) { pair.server = c; });
    pair.listener->start(q);
    // The client is only created here; the caller starts it, which leaves room to attach a state
    // handler first.
    pair.client = SocketConnection::connect(reactor, "127.0.0.1", pair.listener->port());
    return pair;
}

TEST(SocketConnection, CarriesBytesBothWaysAndReportsTheEndOfTheStream)
{
    IoReactor reactor;
    ManualQueue q;
    auto pair = connectOverLoopback(reactor, q);
    Probe client;
    Probe server;
    client.watch(*pair.client);
    pair.client->start(q);
    client.readAll(pair.client);
    ASSERT_TRUE(pumpUntil(q, [&] { return pair.server != nullptr; }));
    server.watch(*pair.server);
    pair.server->start(q);
    server.readAll(pair.server);
    ASSERT_TRUE(pumpUntil(q, [&] { return !server.states.empty() && server.states.back() == State::ready; }));
    EXPECT_EQ(client.states, (std::vector<State>{State::preparing, State::ready}));

    Bytes big(3 << 20);
    // 7 is odd, so the pattern runs through all 256 byte values before it repeats, and bytes
    // shifted by a few places show up in the comparison.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    int completions = 0;
    pair.client->send(bytesOf("hello"), [&](const auto& e) { completions += e ? 100 : 1; });
    pair.client->send(big, [&](const auto& e) { completions += e ? 100 : 1; });
    pair.server->send(bytesOf("back"), nullptr);
    // The stream has no message boundaries: the 5 bytes of "hello" and the big block are counted
    // and compared as one sequence.
    ASSERT_TRUE(pumpUntil(q, [&] { return server.received.size() == big.size() + 5; }));
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(textOf(Bytes(server.received.begin(), server.received.begin() + 5)), "hello");
    EXPECT_TRUE(std::equal(big.begin(), big.end(), server.received.begin() + 5));
    // 3 MiB plus 5 bytes does not fit in three receives of 1 MiB, so there must be at least four.
    EXPECT_GT(server.receives, 3);  // a receive never exceeds its maximum of 1 MiB
    // This wait also matters for the clean end below: closing a TCP socket that still has unread
    // input can reset the connection, which the server would see as an error.
    ASSERT_TRUE(pumpUntil(q, [&] { return client.received.size() == 4; }));

    pair.client->cancel();
    ASSERT_TRUE(pumpUntil(q, [&] { return server.complete; }));
    EXPECT_FALSE(server.receiveError);
    EXPECT_EQ(client.states.back(), State::cancelled);
    // The endpoint stays readable after the connection was cancelled.
    ASSERT_TRUE(pair.client->remoteEndpoint());
    EXPECT_EQ(pair.client->remoteEndpoint()->text(), "127.0.0.1:" + std::to_string(pair.listener->port()));
    ASSERT_TRUE(pair.server->remoteEndpoint());
    EXPECT_EQ(pair.server->remoteEndpoint()->host, "127.0.0.1");
}

TEST(SocketConnection, RemoteEndpointsAreLoopbackInTheirPlainForm)
{
    struct Case {
        const char* listenOn;  // "" is every interface, IPv4 and IPv6
        const char* connectTo;
        const char* prefix;  // of the accepted connection's remote endpoint
    };
    // A socket that serves IPv4 and IPv6 sees an IPv4 client as ::ffff:127.0.0.1. The second case
    // demands the plain IPv4 form in spite of that; the third puts an IPv6 host in brackets, which
    // keeps it apart from the port.
    for (Case c : {Case{"127.0.0.1", "127.0.0.1", "127.0.0.1:"}, Case{"", "127.0.0.1", "127.0.0.1:"},
                   Case{"::1", "::1", "[::1]:"}}) {
        IoReactor reactor;
        ManualQueue q;
        std::shared_ptr<Listener> listener;
        try {
            listener = Listener::create(reactor, Listener::kAnyPort, {}, c.listenOn);
        } catch (const ConnectionError& e) {
            if (std::string(c.listenOn) == "::1") continue;  // no IPv6 on this machine
            throw;
        }
        std::shared_ptr<Connection> server;
        listener->setNewConnectionHandler([&](std::shared_ptr<Connection> accepted) { server = accepted; });
        listener->start(q);
        auto client = SocketConnection::connect(reactor, c.connectTo, listener->port());
        client->start(q);
        ASSERT_TRUE(pumpUntil(q, [&] { return server != nullptr; })) << c.listenOn;
        ASSERT_TRUE(server->remoteEndpoint());
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // that the text begins with the prefix. The port is left out because the system chooses
        // the client's.
        EXPECT_EQ(server->remoteEndpoint()->text().rfind(c.prefix, 0), 0u) << server->remoteEndpoint()->text();
    }
}

TEST(SocketConnection, AcceptedConnectionsCarryTheListenersOptions)
{
    IoReactor reactor;
    ManualQueue q;
    // The four numbers all differ, so two of them swapped on the way would fail the comparison.
    TcpOptions options{true, true, 4, 2, 3, 10'000};
    auto pair = connectOverLoopback(reactor, q, options);
    pair.client->start(q);
    ASSERT_TRUE(pumpUntil(q, [&] { return pair.server != nullptr; }));
    EXPECT_EQ(std::static_pointer_cast<SocketConnection>(pair.server)->options(), options);
}

TEST(SocketConnection, RefusedConnectFailsWithTheSystemsError)
{
    IoReactor reactor;
    ManualQueue q;
    std::uint16_t port;
    {
        auto listener = Listener::create(reactor, Listener::kAnyPort, {}, "127.0.0.1");
        // The listener goes away with this scope, which leaves a port that was just valid and now
        // has nobody listening on it.
        port = listener->port();
    }
    auto client = SocketConnection::connect(reactor, "127.0.0.1", port);
    Probe probe;
    probe.watch(*client);
    client->start(q);
    // A refused connect is reported through the state handler after start and does not throw from
    // connect.
    ASSERT_TRUE(pumpUntil(q, [&] { return probe.error.has_value(); }));
    EXPECT_EQ(probe.states.back(), State::failed);
    EXPECT_EQ(probe.error->code(), ECONNREFUSED);
}

TEST(Listener, ReportsReadyTakenPortsAndCancel)
{
    IoReactor reactor;
    ManualQueue q;
    auto listener = Listener::create(reactor, Listener::kAnyPort, {}, "127.0.0.1");
    EXPECT_NE(listener->port(), 0);
    // A taken port shows at once as an exception from create, not later as a state.
    EXPECT_THROW(Listener::create(reactor, listener->port(), {}, "127.0.0.1"), ConnectionError);
    std::vector<Listener::State> states;
    listener->setStateHandler([&](Listener::State s, const auto&) { states.push_back(s); });
    listener->start(q);
    // Lets ready be reported before the cancel, so that both states can be compared in order.
    q.runUntilIdle();
    listener->cancel();
    q.runUntilIdle();
    EXPECT_EQ(states, (std::vector<Listener::State>{Listener::State::ready, Listener::State::cancelled}));
    // A cancelled listener holds no port any more, and 0 says so.
    EXPECT_EQ(listener->port(), 0);
}

// How many connections the system lets wait on one listener at most.
int systemListenQueueLimit()
{
    std::ifstream in("/proc/sys/net/core/somaxconn");
    int limit = 0;
    // A missing or unreadable file makes the extraction fail, and the compile-time constant is
    // used instead.
    return (in >> limit) ? limit : SOMAXCONN;
}

TEST(Listener, ABurstOfConnectsWaitsInTheQueueUntilTaken)
{
    IoReactor reactor;
    ManualQueue q;
    // Never started: every connection of the burst has to wait in the system's queue.
    auto listener = Listener::create(reactor, Listener::kAnyPort, {}, "127.0.0.1");
    // The system cuts a listener's queue to its own limit, so a larger burst would fail whatever
    // the listener asked for: a limit of 128 gives 128 connects, one of 4096 gives 200.
    const int burst = std::min(200, systemListenQueueLimit());
    std::vector<std::shared_ptr<SocketConnection>> clients;
    int ready = 0;
    for (int i = 0; i < burst; ++i) {
        auto client = SocketConnection::connect(reactor, "127.0.0.1", listener->port());
        // The comparison counts as 1 for ready and 0 for other states, so ready is the number of
        // connected clients.
        client->setStateHandler([&ready](State state, const auto&) { ready += state == State::ready; });
        client->start(q);
        // Holds on to the clients; otherwise each would lose its last reference here at the end of
        // its round.
        clients.push_back(client);
    }
    // TCP finishes a connect while the connection waits in the listener's queue, so clients become
    // ready although nobody accepts them.
    EXPECT_TRUE(pumpUntil(q, [&] { return ready == burst; })) << ready << " of " << burst << " connected";
}

TEST(MemoryConnection, SplitsAtTheReceiveMaximumAndEndsAfterTheLastByte)
{
    ManualQueue q;
    auto [a, b] = MemoryConnection::makePair();
    Probe probe;
    a->start(q);
    b->start(q);
    a->send(bytesOf("abcdefghij"), nullptr);
    // Finishing right after the send must not cut off the ten bytes, which nobody has asked for
    // yet.
    a->finish();
    probe.readAll(b, 4);
    q.runUntilIdle();
    EXPECT_EQ(textOf(probe.received), "abcdefghij");
    EXPECT_EQ(probe.receives, 4);  // 4 + 4 + 2, then the end of the stream
    EXPECT_TRUE(probe.complete);
}

TEST(MemoryConnection, CancelReportsCancelledFirstThenFailsPendingWorkAndEndsThePeersStream)
{
    ManualQueue q;
    auto [a, b] = MemoryConnection::makePair();
    std::vector<std::string> events;
    a->setStateHandler([&](State s, const auto&) {
        // The other states are left out, so the log shows just the order of the cancel and the
        // callbacks it fails.
        if (s == State::cancelled) events.push_back("cancelled");
    });
    a->start(q);
    b->start(q);
    q.runUntilIdle();
    // Nothing is sent to this end, so the receive is still pending when the cancel comes.
    a->receive(1, 10, [&](Bytes, bool, const std::optional<ConnectionError>& e) {
        events.push_back(e && e->code() == ECANCELED ? "receive cancelled" : "receive");
    });
    Probe peer;
    peer.readAll(b);
    a->cancel();
    // Sent after the cancel but before the queue runs: the completion is still called, with
    // ECANCELED, and comes after the state and the older receive.
    a->send(bytesOf("late"), [&](const std::optional<ConnectionError>& e) {
        events.push_back(e && e->code() == ECANCELED ? "send cancelled" : "send");
    });
    q.runUntilIdle();
    EXPECT_EQ(events, (std::vector<std::string>{"cancelled", "receive cancelled", "send cancelled"}));
    // For the peer the cancel is an ordinary end of the stream, and nothing of "late" reaches it.
    EXPECT_TRUE(peer.complete);
    EXPECT_TRUE(peer.received.empty());
}

TEST(MemoryConnection, BreakingFailsTheStateAndThePendingReceive)
{
    ManualQueue q;
    auto [a, b] = MemoryConnection::makePair();
    Probe probe;
    probe.watch(*a);
    a->start(q);
    probe.readAll(a);
    // Makes sure that the receive is already waiting when the connection breaks.
    q.runUntilIdle();
    a->breakWith(ECONNRESET);
    q.runUntilIdle();
    EXPECT_EQ(probe.states.back(), State::failed);
    ASSERT_TRUE(probe.receiveError);
    // The waiting receive gets the same system code that broke the connection.
    EXPECT_EQ(probe.receiveError->code(), ECONNRESET);
}

}  // namespace
}  // namespace quarn
