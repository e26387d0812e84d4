/*
 * Runs secure links over in-memory pairs, and once over loopback TCP, and checks what they report
 * from handshake to end. Handlers append to an ordered log, so a test can compare the whole
 * sequence of secure, data and end. A fixture puts a server-role link on one end of a pair while
 * the test plays the phone on the other, with a client handshake, a record cipher and raw bytes.
 * The link's work goes through a manual queue: the test decides when it runs and when time passes,
 * which makes the timeouts exact.
 */
#include "transport/link/SecureLink.hpp"
#include "base/ManualQueue.hpp"
#include "base/ThreadQueue.hpp"
#include "support/PhoneClient.hpp"
#include "support/PumpUntil.hpp"
#include "transport/link/ClientHandshake.hpp"
#include "transport/link/RecordCipher.hpp"
#include "transport/link/RecordReader.hpp"
#include "transport/link/SecureWire.hpp"
#include "transport/net/Listener.hpp"
#include "transport/net/MemoryConnection.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace quarn {
namespace {

// What a link reported, in order.
struct Events {
    std::vector<std::string> log;
    std::optional<SecureResult> secured;
    std::vector<Bytes> messages;
    std::optional<LinkError> endError;
    // Counted on its own, because a second end report would just overwrite endError.
    int ends = 0;

    // Handlers of a link that write here.
    SecureLink::Handlers handlers()
    {
        // The handlers capture this, so the Events object must stay where it is for as long as a
        // link can still call them.
        SecureLink::Handlers handlers;
        handlers.secure = [this](const SecureResult& r) {
            secured = r;
            log.push_back("secure");
        };
        handlers.data = [this](Bytes m) {
            // The text has to be taken before the move on the next line empties the message.
            log.push_back("data " + textOf(m));
            messages.push_back(std::move(m));
        };
        handlers.end = [this](const std::optional<LinkError>& e) {
            ++ends;
            endError = e;
            // A failure is logged with its text, as in "end timedOut"; a clean end is the bare
            // word.
            log.push_back(e ? "end " + e->text() : "end");
        };
        return handlers;
    }
};

// A server-role link over one end of a memory pair; the test speaks raw bytes on the other end.
struct ServerFixture {
    // Declared first and therefore destroyed last, after the link and the connections that use it.
    ManualQueue q;
    std::shared_ptr<MemoryConnection> serverEnd;
    std::shared_ptr<MemoryConnection> peer;
    Ed25519PrivateKey macKey;
    std::shared_ptr<SecureLink> link;
    Events events;
    RecordReader fromServer;
    bool peerEnded = false;

    // Leaves the link started and waiting for the first handshake message, with the peer's reader
    // armed. The queued work captures this, so a fixture cannot be copied or moved.
    ServerFixture()
    {
        std::tie(serverEnd, peer) = MemoryConnection::makePair();
        link = SecureLink::make(serverEnd, SecureLink::Role::server, q, macKey, events.handlers());
        q.async([this] { link->start(); });
        peer->start(q);
        readFromServer();
        q.runUntilIdle();
    }

    void readFromServer()
    {
        peer->receive(1, 1 << 20, [this](Bytes content, bool complete, const auto& error) {
            // Appended before the end is checked, so that content handed over together with the
            // end is not lost.
            fromServer.append(content);
            if (complete || error) {
                peerEnded = true;
                return;
            }
            // One receive gives one chunk of at most 1 MiB, so the reader arms itself again until
            // the stream ends or fails.
            readFromServer();
        });
    }

    void sendRaw(const Bytes& bytes)
    {
        // Running the queue dry afterwards means that on return the link has handled the bytes and
        // its answer is already in fromServer. It also makes two calls arrive as two separate
        // receives.
        peer->send(bytes, nullptr);
        q.runUntilIdle();
    }

    // Plays the phone up to m3 and returns m3's record and the phone's result, without sending m3.
    ClientHandshake::Reply handshakeUpToM3(ClientHandshake& phone)
    {
        sendRaw(SecureWire::record(phone.m1()));
        auto m2 = fromServer.next();
        // ASSERT_TRUE compiles only in functions that return void, hence the softer check.
        EXPECT_TRUE(m2);
        return phone.receive(*m2);
    }

    // Finishes the handshake as a phone would; returns the phone's sealing cipher.
    RecordCipher secure()
    {
        ClientHandshake phone(Ed25519PrivateKey{});
        auto reply = handshakeUpToM3(phone);
        sendRaw(SecureWire::record(reply.m3));
        // The keys are named from the phone's side, so its sendKey is what the link opens records
        // with. The cipher counts nonces from 0: a caller must seal all its records with this one
        // object, in the order it sends them.
        return RecordCipher(reply.result.sendKey);
    }
};

// Puts two records into one send, so that the link finds both in a single receive.
Bytes join(const Bytes& a, const Bytes& b)
{
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

TEST(SecureLink, ServerAndClientLinksInMemoryExchangeMessagesBothWays)
{
    ManualQueue q;
    auto [a, b] = MemoryConnection::makePair();
    Ed25519PrivateKey macKey;
    Ed25519PrivateKey phoneKey;
    Events serverEvents;
    Events clientEvents;
    auto server = SecureLink::make(a, SecureLink::Role::server, q, macKey, serverEvents.handlers());
    auto client = SecureLink::make(b, SecureLink::Role::client, q, phoneKey, clientEvents.handlers());
    server->start();
    client->start();
    q.runUntilIdle();

    ASSERT_TRUE(serverEvents.secured && clientEvents.secured);
    EXPECT_EQ(serverEvents.secured->peerKey, phoneKey.publicKey());
    EXPECT_EQ(clientEvents.secured->peerKey, macKey.publicKey());
    EXPECT_EQ(serverEvents.secured->code, clientEvents.secured->code);

    int completions = 0;
    // A success adds 1 and an error 100, so the sum of 2 below proves two successes; one error and
    // one success would give 101.
    server->send(bytesOf("one"), [&](const auto& e) { completions += e ? 100 : 1; });
    server->send(bytesOf("two"), [&](const auto& e) { completions += e ? 100 : 1; });
    client->send(bytesOf("back"), nullptr);
    q.runUntilIdle();
    EXPECT_EQ(clientEvents.log, (std::vector<std::string>{"secure", "data one", "data two"}));
    EXPECT_EQ(serverEvents.log, (std::vector<std::string>{"secure", "data back"}));
    EXPECT_EQ(completions, 2);

    // The phone leaves: the Mac's link ends without an error, and the timeout later does nothing.
    client->connection().cancel();
    q.advance(10.0);
    EXPECT_EQ(clientEvents.log.back(), "end");
    EXPECT_EQ(serverEvents.log.back(), "end");
    EXPECT_EQ(serverEvents.ends, 1);
}

TEST(SecureLink, RecordsOfTheHandshakeSplitAnyhowStillSecureTheLink)
{
    ServerFixture f;
    ClientHandshake phone(Ed25519PrivateKey{});
    Bytes m1 = SecureWire::record(phone.m1());
    // Seven bytes at a time: the first piece holds the four-byte length and three bytes of the
    // body, and the later ones continue the body.
    for (std::size_t i = 0; i < m1.size(); i += 7)
        f.sendRaw(Bytes(m1.begin() + i, m1.begin() + std::min(i + 7, m1.size())));
    auto m2 = f.fromServer.next();
    ASSERT_TRUE(m2);
    auto reply = phone.receive(*m2);
    Bytes m3 = SecureWire::record(reply.m3);
    // Cuts inside the length itself, so the link cannot even know the record's size after the
    // first piece.
    f.sendRaw(Bytes(m3.begin(), m3.begin() + 2));
    f.sendRaw(Bytes(m3.begin() + 2, m3.end()));
    EXPECT_EQ(f.events.log, (std::vector<std::string>{"secure"}));
}

TEST(SecureLink, ThirdMessageFollowedByTheFirstSealedRecordInOneReceive)
{
    ServerFixture f;
    ClientHandshake phone(Ed25519PrivateKey{});
    auto reply = f.handshakeUpToM3(phone);
    RecordCipher sealer(reply.result.sendKey);
    Bytes first = sealer.sealRecord(bytesOf("hello"));
    // The link must change from handshake messages to sealed records in the middle of one buffer.
    // Handling the rest of the buffer as handshake data, or dropping it, would lose "hello".
    f.sendRaw(join(SecureWire::record(reply.m3), first));
    EXPECT_EQ(f.events.log, (std::vector<std::string>{"secure", "data hello"}));

    // The Mac's first record uses nonce 0 under the server-to-client key.
    f.link->send(bytesOf("welcome"), nullptr);
    f.q.runUntilIdle();
    // Each direction has its own key and its own nonce count, so the "hello" already received does
    // not shift the number of the server's first record.
    RecordCipher opener(reply.result.receiveKey);
    auto body = f.fromServer.next();
    ASSERT_TRUE(body);
    EXPECT_EQ(opener.open(*body), bytesOf("welcome"));
}

TEST(SecureLink, TwoRecordsInTheFirstReceiveAreTakenAsFirstAndThirdMessage)
{
    ServerFixture f;
    ClientHandshake phone(Ed25519PrivateKey{});
    // The second record is well framed and has a length that the link accepts for a third message,
    // so it is refused for its commitment and not as malformed.
    f.sendRaw(join(SecureWire::record(phone.m1()), SecureWire::record(Bytes(80, 0))));
    EXPECT_TRUE(f.fromServer.next());  // m2 went out before the second record was judged
    EXPECT_EQ(f.events.log, (std::vector<std::string>{"end badCommitment"}));
    EXPECT_TRUE(f.peerEnded);
}

TEST(SecureLink, RefusalsEndTheLinkWithTheirError)
{
    struct Case {
        const char* name;
        Bytes bytes;
        const char* end;
    };
    ClientHandshake phone(Ed25519PrivateKey{});
    // m1 returns the bare body and record adds the length later, so the indexes here count from
    // the start of the body: the version is byte 4.
    Bytes badVersion = phone.m1();
    badVersion[4] = 2;
    Bytes zeroKey = phone.m1();  // the ephemeral key, bytes 5 to 36
    // The end of the range is exclusive: 37 - 5 = 32 bytes are cleared.
    std::fill(zeroKey.begin() + 5, zeroKey.begin() + 37, 0);
    // A length without a body: 600 is above the handshake limit of 512, so the link must refuse it
    // without waiting for more.
    Bytes header600(4);
    SecureWire::writeHeader(header600.data(), 600);
    // The reasons are the link's own words, which the connection log shows.
    for (const Case& c : {Case{"600-byte header", header600, "end tooLarge"},
                          Case{"short m1", SecureWire::record(Bytes(100, 0)), "end malformed"},
                          Case{"version 2", SecureWire::record(badVersion), "end badVersion"},
                          Case{"all-zero ephemeral key", SecureWire::record(zeroKey), "end badKey"}}) {
        // A refusal ends the link, so each case needs a new one.
        ServerFixture f;
        f.sendRaw(c.bytes);
        EXPECT_EQ(f.events.log, (std::vector<std::string>{c.end})) << c.name;
        EXPECT_TRUE(f.peerEnded) << c.name;
        EXPECT_EQ(f.fromServer.buffered(), 0u) << c.name;  // nothing is answered
    }
}

TEST(SecureLink, PeerClosingAfterARecordDeliversItThenEndsWithoutError)
{
    ServerFixture f;
    RecordCipher sealer = f.secure();
    // Sent without sendRaw, which would run the queue: the end of the stream has to be waiting
    // right behind the record when the link reads.
    f.peer->send(sealer.sealRecord(bytesOf("last")), nullptr);
    f.peer->finish();
    f.q.runUntilIdle();
    EXPECT_EQ(f.events.log, (std::vector<std::string>{"secure", "data last", "end"}));
}

TEST(SecureLink, DecryptErrorEndsTheLinkAndLaterBytesAreNeverRead)
{
    ServerFixture f;
    RecordCipher sealer = f.secure();
    Bytes forged = sealer.sealRecord(bytesOf("tampered"));
    // Flipping one bit in the last byte leaves the length intact, so the record is still framed
    // correctly and fails only when it is opened.
    forged.back() ^= 1;
    // One genuine record follows in the same receive and another in a later one; neither may be
    // reported after the failure.
    f.sendRaw(join(forged, sealer.sealRecord(bytesOf("after"))));
    f.sendRaw(sealer.sealRecord(bytesOf("later")));
    EXPECT_EQ(f.events.log, (std::vector<std::string>{"secure", "end decrypt"}));
    EXPECT_EQ(f.serverEnd->state(), Connection::State::cancelled);
}

TEST(SecureLink, OwnersCancelDuringTheHandshakeEndsOnceWithoutErrorAndTheTimeoutStaysQuiet)
{
    ServerFixture f;
    // The owner cancels the connection under the link, which must still report its end through the
    // handler.
    f.link->connection().cancel();
    f.q.runUntilIdle();
    // Goes past the moment the timeout would have fired; a timer still acting would log a second
    // end.
    f.q.advance(SecureLink::kHandshakeTimeoutSeconds + 1);
    EXPECT_EQ(f.events.log, (std::vector<std::string>{"end"}));
}

TEST(SecureLink, HandshakeMustFinishWithinEightSeconds)
{
    ServerFixture f;
    ClientHandshake phone(Ed25519PrivateKey{});
    f.sendRaw(SecureWire::record(phone.m1()));  // then nothing more
    f.q.advance(SecureLink::kHandshakeTimeoutSeconds - 0.01);
    EXPECT_TRUE(f.events.log.empty());
    // Together the two steps bracket the limit: nothing 0.01 s before it, the end by 0.01 s after
    // it.
    f.q.advance(0.02);
    EXPECT_EQ(f.events.log, (std::vector<std::string>{"end timedOut"}));
    EXPECT_TRUE(f.peerEnded);
}

TEST(SecureLink, FinishedHandshakeNeverTimesOut)
{
    ServerFixture f;
    f.secure();
    f.q.advance(60.0);
    EXPECT_EQ(f.events.log, (std::vector<std::string>{"secure"}));
}

TEST(SecureLink, SendBeforeTheHandshakeIsDroppedWithoutCompletion)
{
    ServerFixture f;
    bool completed = false;
    // The completion is not called for a dropped message, not even with an error, so a sender must
    // wait for the secure report before relying on it.
    f.link->send(bytesOf("too early"), [&](const auto&) { completed = true; });
    f.q.runUntilIdle();
    EXPECT_FALSE(completed);
    EXPECT_EQ(f.fromServer.buffered(), 0u);
}

TEST(SecureLink, ConnectionFailureEndsTheLinkWithThatError)
{
    ServerFixture f;
    // Breaks the link's own end, so the failure comes from its connection and not from the peer's
    // bytes.
    f.serverEnd->breakWith(ECONNRESET);
    f.q.runUntilIdle();
    ASSERT_EQ(f.events.ends, 1);
    ASSERT_TRUE(f.events.endError);
    // The link error carries the connection's error unchanged, down to the system's code.
    EXPECT_EQ(f.events.endError->connectionError(), ConnectionError(ECONNRESET));
}

TEST(SecureLink, ReleasedLinkReportsNothing)
{
    ServerFixture f;
    f.link.reset();
    // Read as a length this is 9 * 256 + 9 = 2313, above the handshake limit. A link still alive
    // would report tooLarge now, or timedOut after the advance below.
    f.sendRaw(Bytes{0, 0, 9, 9});
    f.q.advance(10.0);
    EXPECT_TRUE(f.events.log.empty());
}

TEST(SecureLink, ConcurrentSendersKeepNoncesInWireOrder)
{
    ManualQueue q;
    auto [a, b] = MemoryConnection::makePair();
    Events clientEvents;
    // Handlers are optional; this server only sends.
    auto server = SecureLink::make(a, SecureLink::Role::server, q, Ed25519PrivateKey{});
    auto client = SecureLink::make(b, SecureLink::Role::client, q, Ed25519PrivateKey{}, clientEvents.handlers());
    server->start();
    client->start();
    q.runUntilIdle();
    ASSERT_TRUE(clientEvents.secured);

    constexpr int kThreads = 4;
    constexpr int kMessages = 200;
    std::vector<std::thread> senders;
    // The client opens records with a counting nonce, so they must reach the wire in the order
    // they were sealed. If two threads could seal in one order and send in the other, the client
    // would fail to open a record and end.
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value, because the loop changes t while the threads
        // run.
        senders.emplace_back([&, t] {
            for (int i = 0; i < kMessages; ++i)
                server->send(bytesOf(std::to_string(t) + ":" + std::to_string(i)), nullptr);
        });
    }
    for (auto& s : senders) s.join();
    q.runUntilIdle();
    ASSERT_EQ(clientEvents.messages.size(), std::size_t{kThreads * kMessages});
    EXPECT_EQ(clientEvents.ends, 0);  // every record opened with the next nonce
    std::vector<int> next(kThreads, 0);
    for (const Bytes& m : clientEvents.messages) {
        std::string text = textOf(m);
        int t = std::stoi(text.substr(0, text.find(':')));
        // Threads may interleave freely, but each one's messages keep their order: "2:17" is right
        // only when 17 is the next number expected from thread 2.
        EXPECT_EQ(std::stoi(text.substr(text.find(':') + 1)), next[t]++);
    }
}

TEST(SecureLink, PhoneClientSecuresALinkOverLoopbackTcp)
{
    IoReactor reactor;
    ManualQueue q;
    Ed25519PrivateKey macKey;
    auto listener = Listener::create(reactor, Listener::kAnyPort, {}, "127.0.0.1");
    std::shared_ptr<SecureLink> server;
    Events serverEvents;
    listener->setNewConnectionHandler([&](std::shared_ptr<Connection> c) {
        // Kept outside the handler, because a link released when the handler returns would report
        // nothing.
        server = SecureLink::make(c, SecureLink::Role::server, q, macKey, serverEvents.handlers());
        server->start();
    });
    listener->start(q);
    testing::PhoneClient phone(q);
    phone.connect(reactor, "127.0.0.1", listener->port());
    // Socket traffic arrives in its own time, so the test pumps until a condition holds instead of
    // running the queue dry once.
    ASSERT_TRUE(testing::pumpUntil(q, [&] { return serverEvents.secured && phone.secured; }));
    EXPECT_EQ(serverEvents.secured->code, phone.secured->code);
    EXPECT_EQ(serverEvents.secured->peerKey, phone.identity().publicKey());
    EXPECT_EQ(phone.secured->peerKey, macKey.publicKey());
    EXPECT_EQ(serverEvents.secured->sendKey, phone.secured->receiveKey);

    // 3 MiB is far above the 512-byte handshake limit, so it gets through only if the phone's
    // reader accepts larger records once secured.
    Bytes frame(3 << 20, 0x5a);
    server->send(frame, nullptr);
    phone.send(bytesOf("ack"));
    ASSERT_TRUE(testing::pumpUntil(q, [&] { return !phone.messages.empty() && !serverEvents.messages.empty(); }));
    EXPECT_EQ(phone.messages.front(), frame);
    EXPECT_EQ(serverEvents.messages.front(), bytesOf("ack"));

    phone.close();
    ASSERT_TRUE(testing::pumpUntil(q, [&] { return serverEvents.ends == 1; }));
    EXPECT_FALSE(serverEvents.endError);
}

}  // namespace
}  // namespace quarn
