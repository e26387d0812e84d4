/*
 * Drives a `DisplayServer` from both ends of in-memory connections and checks what it sends, logs
 * and tells its handlers. A test connects phones or half-finished hosts, lets the queues run dry,
 * and compares the recorded events, log lines and connection states. The fixture's queues share
 * one manual clock, so timeouts are reached by advancing time, and a phone goes from handshake to
 * hello to authorization before it becomes the active one. Later tests add control over when the
 * server's sends complete, to exercise flow control. Two tests leave this model: one opens a
 * listening socket, the other runs the session on separate threads.
 */
#include "transport/DisplayServer.hpp"

#include "base/ManualQueue.hpp"
#include "base/ThreadQueue.hpp"
#include "model/LogCoalescer.hpp"
#include "platform/sim/SimPlatform.hpp"
#include "support/ConnectionLogRecorder.hpp"
#include "support/HeldSendConnection.hpp"
#include "support/ListenerFaults.hpp"
#include "support/PhoneApp.hpp"
#include "support/PumpUntil.hpp"
#include "transport/link/ClientHandshake.hpp"
#include "transport/link/QuarnIdentity.hpp"
#include "transport/link/RecordCipher.hpp"
#include "transport/link/SecureWire.hpp"
#include "transport/net/MemoryConnection.hpp"
#include "transport/wire/Wire.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace quarn {
namespace {

using testing::HeldSendConnection;
using testing::PhoneApp;

// The welcome carries these values to an admitted phone, and the advertisement repeats the id and
// the kind, so tests compare both against this one constant.
const MacInfo kMac{"00112233aabbccdd", "Test Mac", "laptop"};
// The two addresses differ in what `wired()` answers once the phone is active: false for this one,
// true for the loopback address below.
const Endpoint kNetworkPeer{"192.168.1.20", 50123};
const Endpoint kUsbPeer{"127.0.0.1", 50124};

// Log lines show the first eight characters of the device ID, here A1B2C3D4, and `mirror` selects
// the last word of the hello line: ミニノート when true, 拡張 when false.
DisplayHello helloNamed(const std::string& name, bool mirror = false)
{
    return DisplayHello{1178, 2556, 3, name, "iPhone16,1", "A1B2C3D4-E5F6-0000", std::nullopt, mirror};
}

// Each step queues work and then runs the shared manual queue until idle, so a test reads its
// vectors only after the server and the phones have reacted. Peer ids start at 1 and rise by one
// per accepted connection, which is why tests can name peers by plain numbers.
class DisplayServerTest : public ::testing::Test {
protected:
    // `serverSide` wraps the server's end of the connection. Holding it keeps the server's sends
    // to this phone uncompleted, while the phone's own messages still arrive.
    struct Phone {
        std::shared_ptr<PhoneApp> client;
        std::shared_ptr<HeldSendConnection> serverSide;
    };
    struct Hello {
        DisplayHello hello;
        bool isNew;
        int id;
        DisplayServer::PeerIdentity identity;
    };

    // What a server of this fixture speaks for this computer with.
    DisplayServer::Services services() { return {sim.serviceAdvertiser, Ed25519PrivateKey(), kMac, reactor, log}; }

    // Replaces the server with one made with `config`.
    void remake(DisplayServer::Config config)
    {
        // The new server numbers its peers from 1 again. Phones connected before this call belong
        // to the server being replaced, so tests call it before connecting any.
        server = DisplayServer::make(serverQueue, inVirtualTime(std::move(config)), services(), recorded());
    }

    // `config` with the fixture's virtual clock.
    DisplayServer::Config inVirtualTime(DisplayServer::Config config)
    {
        // The server's timeouts then follow `main.advance()`. A ten-second limit costs no real
        // time and can be probed just before and just after it expires.
        config.clock = &main;
        return config;
    }

    // Handlers that write what the server tells to `hellos`, `settings` and `events`.
    DisplayServer::Handlers recorded()
    {
        // Both handlers append to the one `events` list, which is also where the session handlers
        // write, so a test can check the order across the two sets.
        DisplayServer::Handlers handlers;
        handlers.hello = [this](const DisplayHello& hello, bool isNew, int id,
                                const DisplayServer::PeerIdentity& identity) {
            hellos.push_back({hello, isNew, id, identity});
            events.push_back("hello " + hello.name);
        };
        handlers.gone = [this](int id) { events.push_back("gone " + std::to_string(id)); };
        return handlers;
    }

    // The handlers for an admitted phone. Most events are written as a bare word; keys and
    // gestures also carry their number, so a test can tell which of several frames got through.
    DisplayServer::SessionHandlers recordedSession()
    {
        DisplayServer::SessionHandlers handlers;
        handlers.settings = [this](const RemoteSettings& s) {
            settings.push_back(s);
            events.push_back("settings");
        };
        handlers.disconnect = [this] { events.push_back("disconnect"); };
        handlers.needKeyFrame = [this] { events.push_back("need key"); };
        handlers.caughtUp = [this] { events.push_back("caught up"); };
        handlers.touch = [this](const TouchEvent&) { events.push_back("touch"); };
        handlers.key = [this](const KeyEvent& k) { events.push_back("key " + std::to_string(k.keyCode)); };
        handlers.pointer = [this](const PointerEvent&) { events.push_back("pointer"); };
        // The number is the gesture's enum value, so a frame whose first byte is 2 is recorded as
        // "gesture 2".
        handlers.gesture = [this](SwipeGesture g) { events.push_back("gesture " + std::to_string(int(g))); };
        handlers.resume = [this] { events.push_back("resume"); };
        handlers.snapshotRequest = [this] { events.push_back("snapshot"); };
        return handlers;
    }

    // Returns with the handshake finished but no hello sent, because the queue runs until idle.
    // Pass `std::nullopt` as the remote for a peer of unknown address, and an identity when the
    // test must know the phone's key beforehand.
    Phone connect(std::optional<Endpoint> remote = kNetworkPeer, bool ackVideo = true,
                  std::optional<Ed25519PrivateKey> identity = std::nullopt)
    {
        auto [macEnd, phoneEnd] = MemoryConnection::makePair();
        macEnd->setRemoteEndpoint(remote);
        // The server is handed the wrapper instead of the plain end, so that a test can later hold
        // back its sends.
        auto held = std::make_shared<HeldSendConnection>(macEnd);
        server->accept(held);
        auto client = PhoneApp::make(*phoneQueue, {.ackVideo = ackVideo, .keepVideo = true, .identity = identity});
        client->start(phoneEnd);
        main.runUntilIdle();
        return {client, held};
    }

    // A pending phone that has said hello.
    Phone greeted(const std::string& name, std::optional<Endpoint> remote = kNetworkPeer, bool ackVideo = true)
    {
        // After this the phone's hello is the last entry of `hellos`, provided the server accepted
        // it. `admitted()` and several tests take the peer id from there.
        Phone phone = connect(remote, ackVideo);
        phone.client->sendHello(helloNamed(name));
        main.runUntilIdle();
        return phone;
    }

    Phone admitted(const std::string& name, std::optional<Endpoint> remote = kNetworkPeer, bool ackVideo = true)
    {
        // Authorizing makes this the active phone and closes the one that was active before, so
        // calling this twice leaves one phone in use.
        Phone phone = greeted(name, remote, ackVideo);
        EXPECT_TRUE(authorize(hellos.back().id));
        return phone;
    }

    // Gives the server's answer, or an empty optional if the completion was never called.
    // Comparing with `true` or `false` therefore also checks that an answer came.
    std::optional<bool> authorize(int id)
    {
        std::optional<bool> result;
        // The completion writes to a local by reference. That works because the queue it is posted
        // to runs until idle before this function returns.
        server->authorize(id, recordedSession(), main, [&](bool admitted) { result = admitted; });
        main.runUntilIdle();
        return result;
    }

    // Taking the lines also removes them, so each call covers what was written since the last one.
    // Tests call it once and ignore the result to skip the lines of their setup.
    std::vector<std::string> takeLog() { return log.take(); }

    // A host that connects, sends as far as `sent` of a handshake and stops there.
    enum class Sent { nothing, oneByte, firstMessage, tooLarge };
    // Both ends are kept so that the connection lives as long as the test needs it. `closed()`
    // looks at the server's end, since it is the server's decision to close that is being tested.
    struct RawPeer {
        std::shared_ptr<MemoryConnection> macEnd;
        std::shared_ptr<MemoryConnection> otherEnd;
        bool closed() const { return macEnd->state() == Connection::State::cancelled; }
    };
    // Speaks the record layer directly, without a `PhoneApp`, to leave a handshake at a chosen
    // stage. One byte counts as having spoken but completes no message; a record of 600 bytes is
    // refused with the reason `tooLarge`.
    RawPeer rawPeer(Sent sent, const Endpoint& remote = kNetworkPeer)
    {
        auto [macEnd, otherEnd] = MemoryConnection::makePair();
        macEnd->setRemoteEndpoint(remote);
        server->accept(macEnd);
        otherEnd->start(*phoneQueue);
        if (sent == Sent::oneByte) otherEnd->send({0}, nullptr);
        if (sent == Sent::firstMessage)
            otherEnd->send(SecureWire::record(ClientHandshake(Ed25519PrivateKey()).m1()), nullptr);
        if (sent == Sent::tooLarge) otherEnd->send(SecureWire::record(Bytes(600, 0)), nullptr);
        main.runUntilIdle();
        return {macEnd, otherEnd};
    }

    // First: the servers write to them until the end of the test.
    testing::ConnectionLogRecorder log;
    IoReactor reactor;
    sim::SimPlatform sim;
    ManualQueue main;
    // This queue and the phones' queue both come from `main`, so a single `runUntilIdle()` carries
    // a message through the server, the phone and back.
    std::shared_ptr<SerialQueue> serverQueue{main.makeQueue(DisplayServer::kQueueLabel)};
    std::unique_ptr<SerialQueue> phoneQueue{main.makeQueue("phone")};
    // The initializer reads `log`, `reactor`, `sim`, `main` and `serverQueue`, and members are
    // initialized in the order of their declaration, so this one has to stay below them. The
    // vectors may follow because the handlers reach them through `this` only when they are called.
    std::shared_ptr<DisplayServer> server = DisplayServer::make(serverQueue, inVirtualTime({}), services(), recorded());
    std::vector<Hello> hellos;
    std::vector<RemoteSettings> settings;
    std::vector<std::string> events;
};

// Checks the three lines a normal arrival writes, in order: the connection, the verified key and
// the hello. The code handed to the owner must equal the one the phone worked out itself.
TEST_F(DisplayServerTest, PeersAreNumberedFromOneAndLogTheirWayToAHello)
{
    Phone first = connect();
    ASSERT_TRUE(first.client->code());
    first.client->sendHello(helloNamed("Aki の iPhone"));
    main.runUntilIdle();
    // The log shortens the fingerprint to its first eight characters, so the expected line is
    // built from the same prefix.
    const std::string fingerprint = QuarnIdentity::fingerprint(first.client->publicKey()).substr(0, 8);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{
                             "#1 接続が来ました：192.168.1.20:50123",
                             "#1 鍵を確かめました（" + fingerprint + "…）",
                             "#1 名乗りました：Aki の iPhone（A1B2C3D4…、拡張）",
                         }));
    ASSERT_EQ(hellos.size(), 1u);
    EXPECT_TRUE(hellos[0].isNew);
    EXPECT_EQ(hellos[0].id, 1);
    EXPECT_EQ(hellos[0].identity.key, first.client->publicKey());
    EXPECT_EQ(hellos[0].identity.code, *first.client->code());

    // The first phone leaves before the next ones arrive, which shows that its number is not given
    // out again: the next two are 2 and 3.
    first.client->close();
    main.runUntilIdle();
    Phone second = connect();
    Phone third = connect();
    second.client->sendHello(helloNamed("two", true));
    third.client->sendHello(helloNamed("three"));
    main.runUntilIdle();
    ASSERT_EQ(hellos.size(), 3u);
    EXPECT_EQ(hellos[1].id, 2);
    EXPECT_EQ(hellos[2].id, 3);
    auto lines = takeLog();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "#2 名乗りました：two（A1B2C3D4…、ミニノート）"), lines.end());
}

// A finished handshake alone does not keep a peer. One phone says hello and the other stays
// silent, and only the silent one is closed, although both remain unauthorized.
TEST_F(DisplayServerTest, NoHelloWithinTenSecondsClosesThePeer)
{
    Phone silent = connect();
    Phone kept = greeted("kept");
    takeLog();
    // The two steps bracket the limit: at 9.9 seconds the silent phone is still connected, and at
    // 10.1 it is gone.
    main.advance(9.9);
    EXPECT_FALSE(silent.client->ended());
    main.advance(0.2);
    EXPECT_TRUE(silent.client->ended());
    EXPECT_FALSE(kept.client->ended());
    EXPECT_EQ(takeLog(), std::vector<std::string>{"#1 名乗らないので閉じました"});
    // An id whose peer was closed is answered with false, while the phone that said hello can
    // still be admitted after the same wait.
    EXPECT_EQ(authorize(1), false);
    EXPECT_EQ(authorize(2), true);
}

// Handshakes that stall or carry bad data each end in one log line that names the cause. The first
// case needs 8 seconds to time out; the other two fail as soon as their bytes are read, so they
// wait 0.
TEST_F(DisplayServerTest, UnfinishedHandshakesEndWithTheirReasonInTheBrokenLine)
{
    Bytes zeroKey = ClientHandshake(Ed25519PrivateKey{}).m1();  // the ephemeral key, bytes 5 to 36
    // The end of the range is exclusive, so this clears bytes 5 to 36, which are 32 bytes, and
    // leaves the rest of the message as it was.
    std::fill(zeroKey.begin() + 5, zeroKey.begin() + 37, 0);
    struct Case {
        const char* name;
        std::optional<Bytes> sent;
        double waitSeconds;
        const char* reason;
    };
    int id = 0;
    for (const Case& c : {Case{"nothing sent", std::nullopt, 8.0, "timedOut"},
                          Case{"all-zero key", SecureWire::record(zeroKey), 0.0, "badKey"},
                          Case{"short first message", SecureWire::record(Bytes(100, 0)), 0.0, "malformed"}}) {
        const std::string peer = "#" + std::to_string(++id);
        // No remote endpoint is set on this pair, so the arrival line shows "?" in place of an
        // address.
        auto [macEnd, phoneEnd] = MemoryConnection::makePair();
        server->accept(macEnd);
        main.runUntilIdle();
        EXPECT_EQ(takeLog(), std::vector<std::string>{peer + " 接続が来ました：?"}) << c.name;
        phoneEnd->start(*phoneQueue);
        if (c.sent) phoneEnd->send(*c.sent, nullptr);
        main.runUntilIdle();
        main.advance(c.waitSeconds);
        EXPECT_EQ(takeLog(), std::vector<std::string>{peer + " 切れました：" + c.reason}) << c.name;
        // Passes the ten-second hello limit as well, to check that a peer already reported as
        // ended is not reported a second time by a later timer.
        main.advance(10.0);
        EXPECT_TRUE(takeLog().empty()) << c.name;
    }
}

// Before admission the owner hears the first hello at once, and later messages are kept or
// dropped. Of the settings and the later hellos only the newest readable one is told, settings
// first, so "early" and "second" never reach the handlers.
TEST_F(DisplayServerTest, SettingsAndLaterHellosWhilePendingAreReplayedAtAdmissionInOrder)
{
    Phone phone = connect();
    RemoteSettings early;
    early.padStyle = "early";
    RemoteSettings latest;
    latest.padStyle = "latest";
    phone.client->sendSettings(early);
    phone.client->sendHello(helloNamed("first"));
    phone.client->sendSettings(latest);
    phone.client->sendHello(helloNamed("second"));
    // A hello that cannot be decoded is passed over: it neither closes the phone nor stops the
    // valid hello after it from being used.
    phone.client->sendFrame(WireType::hello, bytesOf("{\"broken\":true}"));
    phone.client->sendHello(helloNamed("third"));
    // Input and flow messages are not kept for later. None of these four appears among the events
    // after admission.
    for (WireType dropped : {WireType::touch, WireType::key, WireType::ack, WireType::resume}) {
        phone.client->sendFrame(dropped, Bytes(17, 0));
    }
    main.runUntilIdle();
    EXPECT_EQ(events, std::vector<std::string>{"hello first"});

    ASSERT_EQ(authorize(1), true);
    EXPECT_EQ(events, (std::vector<std::string>{"hello first", "settings", "hello third"}));
    EXPECT_EQ(settings.back(), latest);
    // The replayed hello comes from a peer the owner already knows, so it is marked as not new.
    EXPECT_FALSE(hellos.back().isNew);
    EXPECT_EQ(phone.client->count(WireType::welcome), 1);
    EXPECT_EQ(phone.client->welcome(), kMac);

    // Replayed once only: nothing more at a repeated authorize.
    ASSERT_EQ(authorize(1), true);
    EXPECT_EQ(events.size(), 3u);
    EXPECT_EQ(phone.client->count(WireType::welcome), 1);
}

// The bytes of the newest settings message replace those before it, even when they later prove
// unreadable. Here valid settings are followed by a speed given as text, and admission then
// reports no settings at all, not the earlier valid ones.
TEST_F(DisplayServerTest, UndecodablePendingSettingsAreDroppedAtAdmission)
{
    Phone phone = connect();
    phone.client->sendSettings(RemoteSettings{});
    phone.client->sendFrame(WireType::settings, bytesOf(R"({"trackpadSpeed":"fast"})"));
    phone.client->sendHello(helloNamed("p"));
    main.runUntilIdle();
    ASSERT_EQ(authorize(1), true);
    EXPECT_TRUE(settings.empty());
}

// Each admitted phone's messages reach the handlers given with its admission and no others; they
// are let go once its session ends.
TEST_F(DisplayServerTest, EachSessionHearsOnlyItsOwnPhoneAndItsHandlersGoWithIt)
{
    std::vector<std::string> heard;
    // The touch handler holds a copy of `keptAlive`. Once the test has given up its own pointer,
    // the object lives as long as the handlers do, so an expired weak pointer shows that the
    // server has released them.
    auto sessionOf = [&](const std::string& name, const std::shared_ptr<int>& keptAlive) {
        DisplayServer::SessionHandlers handlers;
        handlers.touch = [&heard, name, keptAlive](const TouchEvent&) { heard.push_back(name + " touch"); };
        handlers.disconnect = [&heard, name] { heard.push_back(name + " disconnect"); };
        return handlers;
    };
    auto admit = [&](int id, const std::string& name, const std::shared_ptr<int>& keptAlive) {
        std::optional<bool> result;
        server->authorize(id, sessionOf(name, keptAlive), main, [&](bool admitted) { result = admitted; });
        main.runUntilIdle();
        return result;
    };
    const TouchEvent touch{};
    auto firstAlive = std::make_shared<int>();
    auto secondAlive = std::make_shared<int>();
    std::weak_ptr<int> firstHandlers = firstAlive;
    std::weak_ptr<int> secondHandlers = secondAlive;

    Phone first = greeted("first");
    // `std::exchange` empties the test's own pointer while passing it on. If the test kept a
    // reference, the weak pointer could not expire and the later check would fail.
    ASSERT_EQ(admit(1, "first", std::exchange(firstAlive, nullptr)), true);
    // Delivered when `greeted()` runs the queue, so the first phone's touch arrives while that
    // phone is still the active one.
    first.client->sendTouch(touch);
    Phone second = greeted("second");
    main.runUntilIdle();
    ASSERT_EQ(admit(2, "second", std::exchange(secondAlive, nullptr)), true);
    second.client->sendTouch(touch);
    main.runUntilIdle();
    EXPECT_EQ(heard, (std::vector<std::string>{"first touch", "second touch"}));
    EXPECT_TRUE(firstHandlers.expired()) << "the replaced phone's session is let go";

    second.client->close();
    main.runUntilIdle();
    EXPECT_EQ(heard.back(), "second disconnect");
    EXPECT_TRUE(secondHandlers.expired());
}

// Denying tells the phone, closes it and writes one line. Repeating it, or authorizing an id that
// was closed or never given out, such as 7 here, has no effect beyond the answer false.
TEST_F(DisplayServerTest, AuthorizeAndDenyForAPeerThatIsGone)
{
    EXPECT_EQ(authorize(7), false);
    Phone phone = greeted("p");
    takeLog();
    server->deny(1);
    main.runUntilIdle();
    EXPECT_EQ(phone.client->count(WireType::denied), 1);
    EXPECT_TRUE(phone.client->ended());
    EXPECT_EQ(takeLog(), std::vector<std::string>{"#1 許可しませんでした"});
    server->deny(1);
    main.runUntilIdle();
    EXPECT_TRUE(takeLog().empty());
    EXPECT_EQ(authorize(1), false);
}

// Being replaced by another phone is not a disconnect: the display is still in use, so the owner
// is told only when the active phone leaves with no successor.
TEST_F(DisplayServerTest, AdmittingASecondPhoneClosesTheFirstWithoutDisconnect)
{
    Phone first = admitted("first");
    Phone second = greeted("second");
    takeLog();
    ASSERT_EQ(authorize(2), true);
    EXPECT_TRUE(first.client->ended());
    EXPECT_FALSE(second.client->ended());
    EXPECT_EQ(second.client->count(WireType::welcome), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "disconnect"), 0);
    EXPECT_EQ(takeLog(), std::vector<std::string>{"#2 許可した端末として使います"});

    // The active one leaving is reported.
    second.client->close();
    main.runUntilIdle();
    EXPECT_EQ(std::count(events.begin(), events.end(), "disconnect"), 1);
    EXPECT_EQ(takeLog(), std::vector<std::string>{"#2 使っていた接続が終わりました"});
}

TEST_F(DisplayServerTest, LoopbackPeersAreWiredAndNetworkPeersAreNot)
{
    // Each server knows only its own phones.
    EXPECT_FALSE(server->wired());
    Phone usb = admitted("usb", kUsbPeer);
    EXPECT_TRUE(server->wired());
    Phone network = admitted("network", kNetworkPeer);
    EXPECT_FALSE(server->wired());
    Phone usb6 = admitted("usb6", Endpoint{"::1", 1});
    EXPECT_TRUE(server->wired());
    // Each admission decides afresh: a phone of unknown address is not taken for a wired one,
    // whatever the phone before it was, and none is wired once the active one has gone.
    Phone unknown = admitted("unknown", std::nullopt);
    EXPECT_FALSE(server->wired());
    Phone usbAgain = admitted("usb again", kUsbPeer);
    EXPECT_TRUE(server->wired());
    usbAgain.client->close();
    main.runUntilIdle();
    EXPECT_FALSE(server->wired());
}

// `drop()` goes by public key and works on pending and active phones alike. Both are sent a
// `denied` message, but only the active one writes log lines and causes a disconnect event.
TEST_F(DisplayServerTest, DropRefusesEveryPeerWithTheKeyAndLogsOnlyTheActiveOne)
{
    Phone active = admitted("active");
    Phone other = greeted("other");
    takeLog();

    server->drop(other.client->publicKey());
    main.runUntilIdle();
    EXPECT_EQ(other.client->count(WireType::denied), 1);
    EXPECT_TRUE(other.client->ended());
    EXPECT_TRUE(takeLog().empty());
    EXPECT_FALSE(active.client->ended());

    server->drop(active.client->publicKey());
    main.runUntilIdle();
    EXPECT_EQ(active.client->count(WireType::denied), 1);
    EXPECT_TRUE(active.client->ended());
    EXPECT_EQ(takeLog(),
              (std::vector<std::string>{"#1 許可を取り消したので切りました", "#1 使っていた接続が終わりました"}));
    EXPECT_EQ(std::count(events.begin(), events.end(), "disconnect"), 1);
}

// Mixes valid messages with malformed ones and with types that a phone has no business sending.
// The valid ones must be told in the order sent, and the others must be skipped without closing
// the phone, since valid messages follow them.
TEST_F(DisplayServerTest, DispatchesEveryMessageOfTheActivePhone)
{
    Phone phone = admitted("p");
    events.clear();
    phone.client->sendTouch(TouchEvent{TouchEvent::Phase::down, 0.5f, 0.5f, 0, 0});
    // A touch payload of 16 zero bytes is not reported: the expected events hold a single touch,
    // the one sent before it.
    phone.client->sendFrame(WireType::touch, Bytes(16, 0));
    phone.client->sendKey(KeyEvent{49, true});
    phone.client->sendPointer(PointerEvent{PointerEvent::Kind::click, 0, 0});
    // Only the first byte selects the gesture, so the extra 0x07 is ignored and "gesture 2" is
    // recorded. The next two frames, with the value 4 and with no payload, are dropped.
    phone.client->sendFrame(WireType::gesture, {0x02, 0x07});
    phone.client->sendFrame(WireType::gesture, {0x04});
    phone.client->sendFrame(WireType::gesture, {});
    phone.client->sendResume();
    phone.client->requestSnapshot();
    RemoteSettings s;
    s.avoidCorners = true;
    phone.client->sendSettings(s);
    phone.client->sendHello(helloNamed("again"));
    for (WireType ignored : {WireType::status, WireType::video, WireType::welcome, WireType::config}) {
        phone.client->sendFrame(ignored, {1});
    }
    main.runUntilIdle();
    EXPECT_EQ(events, (std::vector<std::string>{"touch", "key 49", "pointer", "gesture 2", "resume", "snapshot",
                                                "settings", "hello again"}));
    EXPECT_FALSE(hellos.back().isNew);
    EXPECT_EQ(hellos.back().id, 1);
}

// Records and frames need not line up. The first record holds 3 bytes, which is less than the
// five-byte frame header, and the second holds the rest of the key frame followed by a whole
// resume frame.
TEST_F(DisplayServerTest, FramesSplitAcrossRecordsAndJoinedInOneAreRead)
{
    Phone phone = admitted("p");
    events.clear();
    Bytes both = Wire::frame(WireType::key, KeyEvent{1, true}.encode());
    Bytes second = Wire::frame(WireType::resume, {});
    both.insert(both.end(), second.begin(), second.end());
    phone.client->sendRecord(Bytes(both.begin(), both.begin() + 3));
    phone.client->sendRecord(Bytes(both.begin() + 3, both.end()));
    main.runUntilIdle();
    EXPECT_EQ(events, (std::vector<std::string>{"key 1", "resume"}));
}

// Only the header is sent. The phone is closed because of the length it declares, without the
// server waiting for a payload of that size.
TEST_F(DisplayServerTest, AnOversizedFrameClosesThePeer)
{
    Phone phone = admitted("p");
    phone.client->sendRecord({3, 0x04, 0x00, 0x00, 0x01});  // 64 MiB + 1
    main.runUntilIdle();
    EXPECT_TRUE(phone.client->ended());
    EXPECT_EQ(std::count(events.begin(), events.end(), "disconnect"), 1);
}

// Messages sent while no phone is admitted are discarded, not queued for the next one, and they
// neither mark the stream as behind nor ask for a key frame.
TEST_F(DisplayServerTest, NothingIsSentBeforeAdmission)
{
    Phone phone = connect();
    server->send(WireType::standby, {});
    server->sendVideo({1}, true);
    main.runUntilIdle();
    EXPECT_TRUE(phone.client->frames().empty());
    EXPECT_FALSE(server->behind());
    EXPECT_TRUE(events.empty());
}

// MARK: - Hostile peers

TEST_F(DisplayServerTest, RoomIsMadeByClosingThePeerThatHasGotLeastFarThenTheOldest)
{
    remake({.port = DisplayServer::kPort, .host = {}, .maxUnadmitted = 7});
    Phone remembered = greeted("remembered");  // #1
    server->setRemembered({remembered.client->publicKey()});
    Phone asked = greeted("asked");  // #2
    server->markAsking(2);
    Phone secured = connect();                       // #3
    RawPeer answered = rawPeer(Sent::firstMessage);  // #4
    RawPeer handshaking = rawPeer(Sent::oneByte);    // #5
    RawPeer silent = rawPeer(Sent::nothing);         // #6
    RawPeer silentToo = rawPeer(Sent::nothing);      // #7
    events.clear();
    main.advance(1.0);  // each past its first round trip

    // Every newcomer gets in (each finishes its handshake at once) and closes one peer.
    std::vector<Phone> newcomers;
    // The new phone is number 8 plus its index in `newcomers`, so index 0 is #8 and index 6 is
    // #14. Its handshake finishes inside `connect()`, which puts it ahead of the silent and
    // half-finished peers.
    auto arrive = [&] { newcomers.push_back(connect()); };
    arrive();  // #8
    EXPECT_TRUE(silent.closed());
    EXPECT_FALSE(silentToo.closed());
    arrive();  // #9
    EXPECT_TRUE(silentToo.closed());
    EXPECT_FALSE(handshaking.closed());
    arrive();  // #10
    EXPECT_TRUE(handshaking.closed());
    EXPECT_FALSE(answered.closed());
    arrive();  // #11
    EXPECT_TRUE(answered.closed());
    EXPECT_FALSE(secured.client->ended());
    arrive();  // #12
    EXPECT_TRUE(secured.client->ended());
    EXPECT_FALSE(newcomers[0].client->ended());
    arrive();  // #13
    EXPECT_TRUE(newcomers[0].client->ended());
    // Six peers have been closed by now without a single event, because none of them had said
    // hello and the owner had never heard of them.
    EXPECT_TRUE(events.empty());

    // A peer being asked about goes last, but goes when the room holds nothing else.
    for (int id : {9, 10, 11, 12, 13}) server->markAsking(id);
    arrive();  // #14
    EXPECT_TRUE(asked.client->ended());
    EXPECT_EQ(events, std::vector<std::string>{"gone 2"});
    arrive();  // #15 closes #14, which has got least far
    EXPECT_TRUE(newcomers[6].client->ended());
    EXPECT_FALSE(newcomers[1].client->ended());

    // A remembered phone goes only to make room for another.
    EXPECT_FALSE(remembered.client->ended());
    // Starts at index 1 because #8 has already been closed. Every phone in the room, #1, #9 to #13
    // and #15, is now remembered, so the next arrival has to displace a remembered phone, and #1
    // goes.
    std::vector<Bytes> everyKey{remembered.client->publicKey()};
    for (std::size_t i = 1; i < newcomers.size(); ++i) everyKey.push_back(newcomers[i].client->publicKey());
    server->setRemembered(everyKey);
    arrive();  // #16
    EXPECT_TRUE(remembered.client->ended());
    EXPECT_EQ(events, (std::vector<std::string>{"gone 2", "gone 1"}));
    EXPECT_EQ(authorize(1), false);
    EXPECT_EQ(authorize(9), true);

    // The admitted phone does not count: were it counted, #16 (not remembered) would go.
    arrive();  // #17
    EXPECT_FALSE(newcomers[8].client->ended());
    EXPECT_EQ(std::count(events.begin(), events.end(), "disconnect"), 0);
}

// A peer that has just connected may have its first bytes still under way, so it is spared for a
// short time. With two places, the third arrival closes the peer that has already sent a byte
// instead of the one that is 20 ms old.
TEST_F(DisplayServerTest, ANewcomerKeepsItsPlaceThroughItsFirstRoundTrip)
{
    remake({.port = DisplayServer::kPort, .host = {}, .maxUnadmitted = 2});
    RawPeer spoke = rawPeer(Sent::oneByte, {"192.168.1.31", 40000});
    main.advance(1.0);
    RawPeer late = rawPeer(Sent::nothing, {"192.168.1.32", 40000});  // its bytes on their way
    main.advance(0.02);
    RawPeer third = rawPeer(Sent::nothing, {"192.168.1.33", 40000});
    EXPECT_TRUE(spoke.closed());
    EXPECT_FALSE(late.closed());
    // Past its first round trip, a peer that has still sent nothing goes first.
    main.advance(UnadmittedRoom::kNewcomerGraceSeconds);
    RawPeer fourth = rawPeer(Sent::nothing, {"192.168.1.34", 40000});
    EXPECT_TRUE(late.closed());
    EXPECT_FALSE(third.closed());
}

// One host holds 64 connections and reopens each as soon as it is closed. A remembered phone from
// another address must still be able to start late, finish its handshake and say hello without
// being pushed out.
TEST_F(DisplayServerTest, ARememberedPhoneSlowToSpeakGetsInThroughAnotherHostsChurn)
{
    // 64 connections of one host, each opened again the moment it is closed; a remembered
    // phone of another address whose first bytes come 20 ms after it connected, five times.
    constexpr int kChurners = 64;
    constexpr double kStep = 0.001;
    constexpr int kFirstBytesAfterSteps = 20;
    constexpr int kWelcomeBoundSteps = 2000;
    const Endpoint churner{"192.168.1.30", 40000};
    std::vector<RawPeer> churn;
    for (int i = 0; i < kChurners; ++i) churn.push_back(rawPeer(Sent::nothing, churner));
    int closedChurners = 0;
    for (int visit = 0; visit < 5; ++visit) {
        auto [macEnd, phoneEnd] = MemoryConnection::makePair();
        macEnd->setRemoteEndpoint(kNetworkPeer);
        // Each visit uses a new key and makes it the remembered one, so no visit profits from the
        // one before.
        auto phone =
            PhoneApp::make(*phoneQueue, {.ackVideo = true, .keepVideo = false, .identity = Ed25519PrivateKey()});
        server->setRemembered({phone->publicKey()});
        // The callback is stored in the phone, so it captures a weak pointer. A shared one would
        // make the phone keep itself alive.
        phone->onSecure = [weak = std::weak_ptr<PhoneApp>(phone)](const std::string&) {
            if (auto phone = weak.lock()) phone->sendHello(helloNamed("slow"));
        };
        hellos.clear();
        server->accept(macEnd);
        int step = 0;
        // One step is a millisecond of virtual time, so a visit is given up after 2 seconds. It
        // also ends as soon as the phone is closed, and the assertion after the loop then says
        // which of the two happened.
        for (; step < kWelcomeBoundSteps && hellos.empty() && !phone->ended(); ++step) {
            // The connection was accepted at step 0, but the phone begins to speak only at step
            // 20. In between it looks to the server just like one of the silent churners.
            if (step == kFirstBytesAfterSteps) phone->start(phoneEnd);
            for (RawPeer& peer : churn) {
                if (!peer.closed()) continue;
                ++closedChurners;
                peer = rawPeer(Sent::nothing, churner);
            }
            main.advance(kStep);
        }
        ASSERT_FALSE(hellos.empty()) << "visit " << visit << (phone->ended() ? ": closed" : ": no hello");
        EXPECT_EQ(authorize(hellos.back().id), true) << visit;
        // Makes sure the delay really took place: the hello has to come after the step in which
        // the phone was started.
        EXPECT_GT(step, kFirstBytesAfterSteps);
        phone->close();
        main.runUntilIdle();
    }
    // The churn went on all along, and cost only its own host.
    EXPECT_GT(closedChurners, 1000);
}

// The choice of whom to close has to consider bytes that have arrived but have not been read. The
// peer that spoke is the older one, so if both were taken for silent, it would be the one to go.
TEST_F(DisplayServerTest, BytesWaitingUnreadOnABusyQueueCountAsHavingSpoken)
{
    remake({.port = DisplayServer::kPort, .host = {}, .maxUnadmitted = 2});
    auto [spokeEnd, spokeHost] = MemoryConnection::makePair();
    auto [silentEnd, silentHost] = MemoryConnection::makePair();
    spokeHost->start(*phoneQueue);
    for (const auto& end : {spokeEnd, silentEnd}) server->accept(end);
    // Takes both peers past the grace period for newcomers, so that neither is spared for being
    // new.
    main.advance(1.0);
    // The first host's first bytes come just before a third connection, before the server has
    // read them.
    spokeHost->send({0}, nullptr);
    auto [thirdEnd, thirdHost] = MemoryConnection::makePair();
    server->accept(thirdEnd);
    main.runUntilIdle();
    EXPECT_EQ(silentEnd->state(), Connection::State::cancelled);
    EXPECT_NE(spokeEnd->state(), Connection::State::cancelled);
}

// A few failures are written in full, while a flood from one address is cut to its first ten and a
// count. The limit is kept per host, so a phone with another address still gets all its lines.
TEST_F(DisplayServerTest, FailedHandshakesAreWrittenWithTheirReasonsAndOnlyAFloodIsCounted)
{
    const Endpoint flooder{"192.168.1.66", 40000};
    // A failed handshake that is written in full takes two lines, the arrival and the reason for
    // its end.
    auto lines = [](int id, const Endpoint& from) {
        return std::vector<std::string>{"#" + std::to_string(id) + " 接続が来ました：" + from.text(),
                                        "#" + std::to_string(id) + " 切れました：tooLarge"};
    };

    // A phone failing three times in ten seconds: each failure as it is, with its reason.
    std::vector<std::string> expected;
    for (int id = 1; id <= 3; ++id) {
        rawPeer(Sent::tooLarge);
        main.advance(3.0);
        for (const std::string& line : lines(id, kNetworkPeer)) expected.push_back(line);
    }
    EXPECT_EQ(takeLog(), expected);

    // A host failing 130 times at once: its first ten as they are, then counted; a phone of
    // another address that connects meanwhile keeps its lines.
    expected.clear();
    // The 130 failures take the ids 4 to 133. The first ten, #4 to #13, are written in full, and
    // the remaining 120 appear only as a number in the summary, so the next phone is #134.
    for (int i = 0; i < 130; ++i) rawPeer(Sent::tooLarge, flooder);  // #4 to #133
    for (int id = 4; id <= 13; ++id) {
        for (const std::string& line : lines(id, flooder)) expected.push_back(line);
    }
    expected.push_back("#14 接続が来ました：" + flooder.text());  // accepted before the flood was known
    Phone phone = greeted("phone");                               // #134
    const std::string fingerprint = QuarnIdentity::fingerprint(phone.client->publicKey()).substr(0, 8);
    expected.push_back("#134 接続が来ました：192.168.1.20:50123");
    expected.push_back("#134 鍵を確かめました（" + fingerprint + "…）");
    expected.push_back("#134 名乗りました：phone（A1B2C3D4…、拡張）");
    EXPECT_EQ(takeLog(), expected);
    // The summary is written by a timer, so it is missing from the lines taken above and appears
    // once a second has passed.
    main.advance(1.0);
    EXPECT_EQ(takeLog(), std::vector<std::string>{"ほかに 120 件の接続が鍵を確かめる前に終わりました（tooLarge 120）"});

    // Once the flood is over, the host's next failure is written as it is again.
    main.advance(10.0);
    takeLog();
    rawPeer(Sent::tooLarge, flooder);
    EXPECT_EQ(takeLog(), lines(135, flooder));
}

// Hosts that finish handshakes with new keys as fast as they can, each from its own address:
// once they flood, they are counted, and a remembered phone's lines are still written.
TEST_F(DisplayServerTest, StrangersThatFinishTheirHandshakesAreCountedOnceTheyFlood)
{
    // Ten more than may be written in full, which gives the 10 in the summary line checked below.
    constexpr int kStrangers = static_cast<int>(LogCoalescer::kFreeLines) + 10;
    std::vector<Phone> strangers;
    for (int i = 1; i <= kStrangers; ++i)
        strangers.push_back(greeted("stranger", Endpoint{"192.168.2." + std::to_string(i), 50000}));
    std::size_t named = 0;
    for (const std::string& line : takeLog()) {
        if (line.find(" 名乗りました：stranger") != std::string::npos) ++named;
    }
    EXPECT_EQ(named, LogCoalescer::kFreeLines);
    main.advance(LogCoalescer::kFirstSummarySeconds);
    EXPECT_EQ(takeLog(), std::vector<std::string>{"ほかに 10 件の知らない接続が鍵を確かめました"});

    // Asked about, a counted stranger's hello is written beside the answer.
    server->markAsking(hellos.back().id);
    server->deny(hellos.back().id);
    main.runUntilIdle();
    const std::string last = "#" + std::to_string(hellos.back().id);
    EXPECT_EQ(takeLog(), (std::vector<std::string>{last + " 名乗りました：stranger（A1B2C3D4…、拡張）",
                                                   last + " 許可しませんでした"}));

    // The key is made first so that the server can be told to remember it before the phone
    // connects with it.
    const Ed25519PrivateKey rememberedKey;
    server->setRemembered({rememberedKey.publicKey()});
    Phone remembered = connect(Endpoint{"192.168.2.200", 50000}, true, rememberedKey);
    remembered.client->sendHello(helloNamed("remembered"));
    main.runUntilIdle();
    std::vector<std::string> lines = takeLog();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("名乗りました：remembered"), std::string::npos);
}

// With a single place each arrival closes the peer before it, even one that has only just
// connected. A peer that has said hello is logged by name with the line break turned into a space,
// and is reported as gone; a silent one gets neither.
TEST_F(DisplayServerTest, ClosingsToMakeRoomAreWrittenWithThePhonesNameOnOneLine)
{
    remake({.port = DisplayServer::kPort, .host = {}, .maxUnadmitted = 1});
    Phone named = greeted("Aki\n2026-12-17 09:00:00  forged");  // #1
    takeLog();
    RawPeer first = rawPeer(Sent::nothing);   // #2 closes #1
    RawPeer second = rawPeer(Sent::nothing);  // #3 closes #2
    // The closing line of the old peer comes before the arrival line of the one that took its
    // place.
    EXPECT_EQ(takeLog(),
              (std::vector<std::string>{"#1 空きを作るために閉じました：Aki 2026-12-17 09:00:00  forged",
                                        "#2 接続が来ました：192.168.1.20:50123", "#2 空きを作るために閉じました",
                                        "#3 接続が来ました：192.168.1.20:50123"}));
    EXPECT_EQ(events, (std::vector<std::string>{"hello Aki\n2026-12-17 09:00:00  forged", "gone 1"}));
}

// Limits how much a peer can make the server hold before anyone has approved it. The limit applies
// to the encrypted record and to the length a frame declares, and it is lifted by admission.
TEST_F(DisplayServerTest, UntilItIsAdmittedAPeerMaySendOnlyMessagesAsSmallAsAHelloNeeds)
{
    constexpr std::size_t kLimit = DisplayServer::kUnadmittedMessageLimit;
    // The largest plaintext a record within the limit carries: the record body also holds the tag.
    constexpr std::size_t kLargestPlaintext = kLimit - RecordCipher::kTagSize;
    // A frame header is one type byte followed by the payload length as four big-endian bytes,
    // five bytes in all. Sending it alone announces a payload without delivering it.
    auto frameHeader = [](WireType type, std::uint32_t length) {
        Bytes header{static_cast<std::uint8_t>(type)};
        appendBigEndian32(header, length);
        return header;
    };
    struct Case {
        const char* what;
        std::vector<Bytes> records;
        bool closed;
    };
    // With its five-byte header this frame is larger than one record may be, so it is sent in two
    // pieces below. Its payload is exactly at the limit and has to be accepted.
    const Bytes fullFrame = Wire::frame(WireType::settings, Bytes(kLimit, 'x'));
    // The first case subtracts the five header bytes, so that the frame fills the largest record
    // exactly. The last one uses type 13 with the length 0x00010001, which is 65,537 bytes, to
    // show that the limit also covers types without a meaning.
    for (const Case& c : {
             Case{"record at the limit", {Wire::frame(WireType::settings, Bytes(kLargestPlaintext - 5, 'x'))}, false},
             Case{"record over the limit", {Bytes(kLargestPlaintext + 1, 0)}, true},
             Case{
                 "frame at the limit, in pieces",
                 {Bytes(fullFrame.begin(), fullFrame.begin() + 1000), Bytes(fullFrame.begin() + 1000, fullFrame.end())},
                 false},
             Case{"frame over the limit", {frameHeader(WireType::settings, kLimit + 1)}, true},
             Case{"unassigned frame over the limit", {{13, 0, 0x01, 0x00, 0x01}}, true},
         }) {
        Phone phone = greeted(c.what);
        for (const Bytes& record : c.records) phone.client->sendRecord(record);
        main.runUntilIdle();
        EXPECT_EQ(phone.client->ended(), c.closed) << c.what;
    }

    // Admitted, the phone may send records and frames of a whole session.
    Phone phone = admitted("admitted");
    events.clear();
    // The payload of 3 MiB is sent in two records of about 1.5 MiB each, so both the record and
    // the frame are far larger than a hello needs.
    const Bytes large = Wire::frame(WireType::snapshotRequest, Bytes(3 * 1024 * 1024, 'x'));
    const std::size_t half = large.size() / 2;
    phone.client->sendRecord(Bytes(large.begin(), large.begin() + static_cast<std::ptrdiff_t>(half)));
    phone.client->sendRecord(Bytes(large.begin() + static_cast<std::ptrdiff_t>(half), large.end()));
    main.runUntilIdle();
    EXPECT_FALSE(phone.client->ended());
    EXPECT_EQ(events, std::vector<std::string>{"snapshot"});
}

// A refusal normally lets the `denied` message go out before the connection is closed. A peer that
// does not read must not hold the connection open that way, so the wait ends after a second.
TEST_F(DisplayServerTest, ARefusedPeerThatStopsReadingIsClosedWithinASecond)
{
    struct Case {
        const char* what;
        bool admit;
        std::function<void(DisplayServer&, const Phone&, int)> refuse;
    };
    for (const Case& c : {
             Case{"denied", false, [](DisplayServer&s, const Phone&, int id) { s.deny(id); }},
             Case{"dropped while pending", false,
                  [](DisplayServer&s, const Phone&p, int) { s.drop(p.client->publicKey()); }},
             Case{"dropped while active", true,
                  [](DisplayServer&s, const Phone&p, int) { s.drop(p.client->publicKey()); }},
         }) {
        Phone phone = c.admit ? admitted(c.what) : greeted(c.what);
        // Its `denied` never leaves: the phone's receive window is full.
        phone.serverSide->hold(true);
        c.refuse(*server, phone, hellos.back().id);
        main.runUntilIdle();
        EXPECT_FALSE(phone.client->ended()) << c.what;
        main.advance(1.0);
        EXPECT_TRUE(phone.client->ended()) << c.what;
    }
    // Of the three refused phones only the last one had been admitted, so there is exactly one
    // disconnect.
    EXPECT_EQ(std::count(events.begin(), events.end(), "disconnect"), 1);
}

// Names and device IDs come from the phone, so the log puts a space where line breaks were and
// shortens long names. The text that imitates a log line stays visible but remains inside the line
// of peer #1.
TEST_F(DisplayServerTest, APhonesNameCannotForgeOrFloodLogLines)
{
    DisplayHello forged = helloNamed("Aki\n2026-12-17 09:00:00  #1 許可した端末として使います");
    // The carriage return and the line feed together become one space, so the log shows " X" as
    // the device ID.
    forged.deviceID = "\r\nX";
    Phone forger = connect();
    forger.client->sendHello(forged);
    Phone flooder = connect();
    // Of the 60,000 characters the log keeps 63 and adds an ellipsis.
    flooder.client->sendHello(helloNamed(std::string(60'000, 'n')));
    main.runUntilIdle();

    std::vector<std::string> hellosLogged;
    // The arrival and key lines are left out here, because only the hello lines contain text
    // chosen by the phone.
    for (const std::string& line : takeLog()) {
        if (line.find(" 名乗りました：") != std::string::npos) hellosLogged.push_back(line);
    }
    EXPECT_EQ(hellosLogged, (std::vector<std::string>{
                                "#1 名乗りました：Aki 2026-12-17 09:00:00  #1 許可した端末として使います（ X…、拡張）",
                                "#2 名乗りました：" + std::string(63, 'n') + "…（A1B2C3D4…、拡張）",
                            }));
    // The owner still gets the name as the phone sent it.
    ASSERT_EQ(hellos.size(), 2u);
    EXPECT_EQ(hellos[0].hello.name, forged.name);
}

// MARK: - Flow control

// The rule that decides which frames go and when the stream is behind is VideoFlowTest's; these
// check that the server tells it every event of the active phone and acts on its answers.
class FlowControlTest : public DisplayServerTest {
protected:
    void SetUp() override
    {
        // The phone does not acknowledge video by itself, so the server sees an acknowledgement
        // only when a test calls `ack()`.
        phone = admitted("p", kNetworkPeer, /*ackVideo=*/false);
        events.clear();
    }

    // Each frame is a single byte, so these tests depend on the number of messages and not on
    // their size. The queue runs once, after the last frame has been handed over.
    void video(bool isKey = false, int count = 1)
    {
        for (int i = 0; i < count; ++i) server->sendVideo({isKey ? std::uint8_t(1) : std::uint8_t(0)}, isKey);
        main.runUntilIdle();
    }

    // Runs the queue as well, so `behind()` already reflects the acknowledgement when this
    // returns.
    void ack()
    {
        phone.client->sendAck();
        main.runUntilIdle();
    }

    Phone phone;
};

// Two frames in flight make the stream behind, and completing one brings it back. The second
// completion changes nothing more, so "caught up" is not repeated.
TEST_F(FlowControlTest, WrittenMessagesReachTheRuleAndCatchingUpIsToldOnce)
{
    phone.serverSide->hold(true);
    video(false, 2);
    EXPECT_TRUE(server->behind());
    phone.serverSide->release(1);
    main.runUntilIdle();
    EXPECT_FALSE(server->behind());
    EXPECT_EQ(events, std::vector<std::string>{"caught up"});
    phone.serverSide->release(1);
    main.runUntilIdle();
    EXPECT_EQ(events.size(), 1u);
}

// The held welcome counts as one message in flight, so the stream is not yet behind. A single
// video frame brings the count to two, where the other tests needed two frames.
TEST_F(FlowControlTest, TheWelcomeCountsWhileItIsInFlight)
{
    Phone late = connect(kNetworkPeer, false);
    // Held only after `connect()` has returned, so the handshake is through and the welcome is the
    // first message to be kept back.
    late.serverSide->hold(true);
    late.client->sendHello(helloNamed("late"));
    main.runUntilIdle();
    ASSERT_EQ(authorize(hellos.back().id), true);
    EXPECT_FALSE(server->behind());
    video();
    EXPECT_TRUE(server->behind());
}

// Nothing is held here, so all three frames reach the phone. The stream is behind only because the
// phone, having shown that it acknowledges, has not yet done so for them.
TEST_F(FlowControlTest, ThePhonesAcksReachTheRule)
{
    ack();
    video(false, 3);
    EXPECT_TRUE(server->behind());
    EXPECT_EQ(phone.client->count(WireType::video), 3);
    ack();
    EXPECT_FALSE(server->behind());
    EXPECT_EQ(events, std::vector<std::string>{"caught up"});
}

// The settings message and three frames fill the connection with four messages. The next two
// frames are dropped and lead to one request, not two. The key frame that answers it is sent in
// spite of the congestion, which makes five.
TEST_F(FlowControlTest, CongestionDropsFramesAndAsksForAKeyFrame)
{
    phone.serverSide->hold(true);
    server->send(WireType::settings, bytesOf("{}"));
    video(false, 3);
    EXPECT_EQ(phone.serverSide->held(), 4u);
    video(false, 2);  // dropped, one key frame asked for
    EXPECT_EQ(events, (std::vector<std::string>{"need key"}));
    video(true);
    EXPECT_EQ(phone.serverSide->held(), 5u);
}

// The frames are key frames and are acknowledged at once, so neither congestion nor missing
// acknowledgements stop them from being queued. The bound on the queued bytes is then the only
// thing that can end this.
TEST_F(FlowControlTest, APhoneThatAcksVideoItNeverReadsIsClosedBeforeTheQueueGrowsPast32MiB)
{
    phone.serverSide->hold(true);
    takeLog();
    const Bytes keyFrame(1024 * 1024, 0x65);
    // The loop would go on to 40 frames if the bound did not work, and it stops as soon as the
    // connection is no longer ready.
    for (int i = 0; i < 40 && phone.serverSide->state() == Connection::State::ready; ++i) {
        server->sendVideo(keyFrame, true);
        phone.client->sendAck();
        main.runUntilIdle();
    }
    // Each message is a little more than 1 MiB because of its framing. 31 of them stay below 32
    // MiB, and the 32nd would exceed it, so the phone is closed instead.
    EXPECT_EQ(phone.serverSide->held(), 31u);
    EXPECT_EQ(events, std::vector<std::string>{"disconnect"});
    EXPECT_EQ(takeLog(),
              (std::vector<std::string>{"#1 受け取らないので閉じました", "#1 使っていた接続が終わりました"}));

    server->send(WireType::status, {1});  // no phone: nothing is counted or sent
    main.runUntilIdle();
    EXPECT_EQ(phone.serverSide->held(), 31u);
}

// Silence counts against a phone only while video is unacknowledged, and any message from it
// starts the count anew. The check runs at intervals, so the phone may be closed up to one
// interval before the full time.
TEST_F(FlowControlTest, APhoneThatLeavesVideoUnackedAndSendsNothingIsClosedWithinThirtySeconds)
{
    takeLog();
    // With nothing to acknowledge a phone may stay silent.
    main.advance(100.0);
    video();
    // Any message shows the phone still answers.
    main.advance(20.0);
    phone.client->sendTouch({TouchEvent::Phase::move, 0.5f, 0.5f, 0, 0});
    main.runUntilIdle();
    // Counted from the touch, this stops 0.1 seconds before the earliest moment at which a check
    // may close the phone. The next step adds one interval and 0.2 seconds, which ends 0.1 seconds
    // after the full time.
    main.advance(PhoneChannel::kUnansweredSeconds - PhoneChannel::kAnswerCheckSeconds - 0.1);
    EXPECT_EQ(events, std::vector<std::string>{"touch"});
    main.advance(PhoneChannel::kAnswerCheckSeconds + 0.2);
    EXPECT_EQ(events, (std::vector<std::string>{"touch", "disconnect"}));
    EXPECT_EQ(takeLog(), (std::vector<std::string>{"#1 応答がないので閉じました", "#1 使っていた接続が終わりました"}));
    EXPECT_TRUE(phone.client->ended());
}

// The count of messages in flight belongs to one session. A new phone starts with its own, and
// since it never was behind, there is no "caught up" to report either.
TEST_F(FlowControlTest, ANewAdmissionClearsBehindAndIgnoresOldCompletions)
{
    phone.serverSide->hold(true);
    video(false, 2);
    ASSERT_TRUE(server->behind());
    Phone next = admitted("next", kNetworkPeer, false);
    EXPECT_FALSE(server->behind());
    EXPECT_EQ(std::count(events.begin(), events.end(), "caught up"), 0);

    next.serverSide->hold(true);
    video();  // welcome done, this one in flight: 1
    phone.serverSide->release(3);
    main.runUntilIdle();
    video();  // 2 in flight only if the old completions were ignored
    EXPECT_TRUE(server->behind());
}

// MARK: - Listener and advertisement

// The listener's own behaviour is AdvertisedListenerTest's; this is its wiring to the server.
TEST_F(DisplayServerTest, ItsListenerAdvertisesThisComputerHandsPhonesToItAndReportsThroughIt)
{
    std::vector<std::uint16_t> ready;
    std::vector<ConnectionError> failures;
    DisplayServer::Handlers handlers;
    handlers.ready = [&](std::uint16_t port) { ready.push_back(port); };
    handlers.failure = [&](const ConnectionError& error) { failures.push_back(error); };
    // The system picks a free port, so the test cannot collide with another program. The port is
    // unknown until the listener is running, which is why `port()` is empty before `start()`.
    auto listening =
        DisplayServer::make(serverQueue, {.port = Listener::kAnyPort, .host = "127.0.0.1"}, services(), handlers);
    EXPECT_FALSE(listening->port());
    listening->start();
    // The socket works in real time through the reactor, so running the manual queue until idle
    // could return too early. Pumping repeats until the condition holds.
    ASSERT_TRUE(testing::pumpUntil(main, [&] { return sim.serviceAdvertiser->current().has_value(); }));
    const auto service = *sim.serviceAdvertiser->current();
    EXPECT_EQ(service.type, "_quarndisplay._tcp");
    EXPECT_EQ(service.txt, (ServiceAdvertiser::TxtRecord{{"id", kMac.id}, {"k", kMac.kind}}));
    EXPECT_EQ(ready, std::vector<std::uint16_t>{service.port});
    EXPECT_EQ(listening->port(), service.port);

    // Changing the call must update the advertisement that is already published, without a restart
    // of the listener.
    listening->setCall("token-1");
    main.runUntilIdle();
    EXPECT_EQ(sim.serviceAdvertiser->current()->txt.at("call"), "token-1");

    auto phone = PhoneApp::make(*phoneQueue, {});
    phone->connect(reactor, "127.0.0.1", service.port);
    // Also stops when the phone has been closed, so a failed connection shows up in the next check
    // instead of using up the waiting time.
    EXPECT_TRUE(testing::pumpUntil(main, [&] { return phone->code().has_value() || phone->ended(); }));
    EXPECT_TRUE(phone->code());

    EXPECT_TRUE(failures.empty());
    // Shutting the socket down from outside makes the listener fail with EINVAL. The server has to
    // pass that on once and stop reporting a port.
    ASSERT_TRUE(testing::shutDownListeningSocket(service.port));
    ASSERT_TRUE(testing::pumpUntil(main, [&] { return !failures.empty(); }));
    EXPECT_EQ(failures, std::vector<ConnectionError>{ConnectionError(EINVAL)});
    EXPECT_FALSE(listening->port());
}

// The server on its own queue thread, the phone on another, the encoder's output thread sending
// video while the capture side reads `behind()`: the real threads of a session, which the
// ThreadSanitizer build checks. Whatever is dropped, the phone sees frames in order, and after
// a gap the stream resumes with a key frame.
std::uint32_t frameIndex(const Bytes& payload)
{
    // Joins the two index bytes that the encoder thread writes, high byte first. Frame 400 is sent
    // as 0x01 and 0x90, which gives 256 + 144. A shorter payload makes `at()` throw.
    return std::uint32_t{payload.at(0)} << 8 | payload.at(1);
}

TEST(FlowControlThreads, VideoFromTheEncoderThreadMeetsAcksAndTheCaptureSide)
{
    ConnectionLog log;
    IoReactor reactor;
    sim::SimPlatform sim;
    auto serverQueue = std::make_shared<ThreadQueue>(DisplayServer::kQueueLabel);
    ThreadQueue phoneQueue("test.phone");
    ThreadQueue mainQueue("test.main");
    // Atomic because the handler increments it on a queue thread while the test's own thread reads
    // it at the end.
    std::atomic<int> keyRequests = 0;
    std::promise<int> hello;
    DisplayServer::Handlers handlers;
    handlers.hello = [&](const DisplayHello&, bool, int id, const DisplayServer::PeerIdentity&) {
        hello.set_value(id);
    };
    auto server =
        DisplayServer::make(serverQueue, {}, DisplayServer::Services::of(sim.platform(), reactor, log), handlers);

    constexpr std::uint32_t kFrames = 400;
    constexpr std::uint32_t kKeyEvery = 25;
    auto phone = PhoneApp::make(phoneQueue, {.ackVideo = true, .keepVideo = true, .identity = std::nullopt});
    std::promise<void> lastFrame;
    phone->onSecure = [&](const std::string&) { phone->sendHello(helloNamed("threads")); };
    phone->onFrame = [&](const WireReader::Frame& frame) {
        // Frame 400 is sent once, so the promise is set once. As 400 is a multiple of 25 it is a
        // key frame, which congestion does not drop, so waiting for it is reasonable even when
        // other frames are lost.
        if (frame.type == WireType::video && frameIndex(frame.payload) == kFrames) lastFrame.set_value();
    };
    auto [macEnd, phoneEnd] = MemoryConnection::makePair();
    server->accept(macEnd);
    // The phone is used on its own queue, as its callbacks are. The lambda takes its own copy of
    // the connection end.
    phoneQueue.async([&, phoneEnd = phoneEnd] { phone->start(phoneEnd); });

    auto id = hello.get_future();
    // The waits in this test have limits, so a lost message makes it fail instead of hanging.
    ASSERT_EQ(id.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    std::promise<bool> admitted;
    DisplayServer::SessionHandlers session;
    session.needKeyFrame = [&] { ++keyRequests; };
    server->authorize(id.get(), session, mainQueue, [&](bool ok) { admitted.set_value(ok); });
    auto admission = admitted.get_future();
    ASSERT_EQ(admission.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    ASSERT_TRUE(admission.get());

    std::atomic<bool> sending = true;
    std::thread capture([&] {
        while (sending) (void)server->behind();
    });
    std::thread encoder([&] {
        // Sends 401 frames, 0 to 400, of which 17 are key frames. The third byte repeats the key
        // flag, so the receiving side can check it without knowing the interval.
        for (std::uint32_t i = 0; i <= kFrames; ++i) {
            bool isKey = i % kKeyEvery == 0;
            server->sendVideo({static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i), isKey}, isKey);
        }
    });
    encoder.join();
    auto last = lastFrame.get_future();
    bool arrived = last.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // The capture thread is stopped and joined before `arrived` is asserted. An early return with
    // a thread still joinable would terminate the program.
    sending = false;
    capture.join();
    ASSERT_TRUE(arrived);

    std::vector<std::pair<std::uint32_t, bool>> received;
    std::promise<void> read;
    // The recorded frames belong to the phone's queue, so they are copied there. Waiting for
    // `read` makes the copy complete and visible to this thread before it is examined.
    phoneQueue.async([&] {
        for (const auto& frame : phone->frames()) {
            if (frame.type != WireType::video) continue;
            received.emplace_back(frameIndex(frame.payload), frame.payload[2] != 0);
        }
        phone->close();
        // Gives up the test's reference on the phone's own queue, after the connection has been
        // closed there.
        phone.reset();
        read.set_value();
    });
    read.get_future().wait();
    ASSERT_FALSE(received.empty());
    EXPECT_TRUE(received.front().second);
    for (std::size_t i = 1; i < received.size(); ++i) {
        ASSERT_LT(received[i - 1].first, received[i].first);
        // After a gap the stream may resume only with a key frame: 30 followed by 50 is fine since
        // 50 is a multiple of 25, but 30 followed by 32 is not.
        if (received[i].first != received[i - 1].first + 1) {
            EXPECT_TRUE(received[i].second) << received[i].first;
        }
    }
    // Holds whether or not the machine was fast enough: frames are missing exactly when a key
    // frame was asked for.
    EXPECT_EQ(received.size() < kFrames + 1, keyRequests > 0);
    // Lets queued work finish while the locals that the handlers refer to still exist. The second
    // drain does the same for work that releasing the server puts on the queue.
    serverQueue->drain();
    server.reset();
    serverQueue->drain();
}

}  // namespace
}  // namespace quarn
