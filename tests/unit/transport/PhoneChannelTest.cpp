/*
 * Holds back a link's sends, then closes the channel or drops its owner, and checks that the late
 * completions change nothing. Each test secures a real SecureLink over an in-memory pair, fills
 * the channel until it reports being behind, and only then cuts something off and releases the
 * sends. All queues come from one ManualQueue, so runUntilIdle decides when posted work happens.
 * The handlers only append to events, which both tests expect to stay empty.
 */
#include "transport/PhoneChannel.hpp"

#include "base/ManualQueue.hpp"
#include "support/HeldSendConnection.hpp"
#include "support/PhoneApp.hpp"
#include "transport/link/Ed25519Key.hpp"
#include "transport/link/SecureLink.hpp"
#include "transport/net/MemoryConnection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn {
namespace {

using testing::HeldSendConnection;
using testing::PhoneApp;

// The sending side through the channel alone, on links of phones that the test secures itself;
// what the server makes of it is FlowControlTest's.
class PhoneChannelTest : public ::testing::Test {
protected:
    struct Phone {
        std::shared_ptr<HeldSendConnection> macSide;
        std::shared_ptr<SecureLink> link;
        std::shared_ptr<PhoneApp> client;
    };

    Phone securedPhone()
    {
        auto [macEnd, phoneEnd] = MemoryConnection::makePair();
        // The wrapper sits between the link and its end of the pair, so the handshake passes and a
        // test can hold what is sent later.
        auto held = std::make_shared<HeldSendConnection>(macEnd);
        auto link = SecureLink::make(held, SecureLink::Role::server, *queue, key);
        link->start();
        auto client = PhoneApp::make(*queue, {.ackVideo = false, .keepVideo = true, .identity = std::nullopt});
        client->start(phoneEnd);
        main.runUntilIdle();
        return {held, link, client};
    }

    // Members are built in this order and destroyed in reverse: the queue comes from main, and the
    // channel uses the queue and has handlers that write to events.
    ManualQueue main;
    std::shared_ptr<SerialQueue> queue{main.makeQueue("channel")};
    // What the handlers call into, as the display server is.
    std::shared_ptr<int> owner = std::make_shared<int>(0);
    Ed25519PrivateKey key;
    std::vector<std::string> events;
    std::shared_ptr<PhoneChannel> channel =
        PhoneChannel::make(queue, {.stalled = [this] { events.push_back("stalled"); },
                                   .unanswered = [this] { events.push_back("unanswered"); },
                                   .needKeyFrame = [this] { events.push_back("need key"); },
                                   .caughtUp = [this] { events.push_back("caught up"); }});
};

TEST_F(PhoneChannelTest, AfterClosingNothingIsSentAndCompletionsOfTheGonePhoneChangeNothing)
{
    Phone phone = securedPhone();
    channel->open(phone.link, true, owner);
    EXPECT_TRUE(channel->wired());
    phone.macSide->hold(true);
    channel->sendVideo({0}, true);
    channel->sendVideo({0}, false);
    main.runUntilIdle();
    ASSERT_TRUE(channel->behind());

    channel->close();
    EXPECT_FALSE(channel->wired());
    channel->sendVideo({0}, true);
    main.runUntilIdle();
    // Still the two sent before the close; the one sent after it adds nothing.
    EXPECT_EQ(phone.macSide->held(), 2u);
    phone.macSide->release(2);
    main.runUntilIdle();
    EXPECT_TRUE(channel->behind());
    EXPECT_TRUE(events.empty());

    Phone next = securedPhone();
    channel->open(next.link, false, owner);
    // Opening for another phone clears the state that the earlier one left behind.
    EXPECT_FALSE(channel->behind());
    EXPECT_FALSE(channel->wired());
}

TEST_F(PhoneChannelTest, ACompletionThatComesAfterTheOwnerHasGoneCallsNothing)
{
    Phone phone = securedPhone();
    channel->open(phone.link, false, owner);
    phone.macSide->hold(true);
    channel->sendVideo({0}, true);
    channel->sendVideo({0}, false);
    main.runUntilIdle();
    ASSERT_TRUE(channel->behind());

    // The test lets go of its owner while two sends are pending, so their completions arrive with
    // nobody to report to.
    owner.reset();
    phone.macSide->release(2);
    main.runUntilIdle();
    EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace quarn
