/*
 * Checks how SettingsExchange passes settings between a phone and this computer's Settings.
 * Changes enter either through received() or through a setter on Settings, and the handlers record
 * the replies sent, the display reshapes and the notices about the phone's own settings. The
 * `connected` flag decides whether a local assignment has any effect beyond being stored.
 */
#include "display/SettingsExchange.hpp"

#include "platform/sim/SimPlatform.hpp"

#include <gtest/gtest.h>

namespace quarn {
namespace {

class SettingsExchangeTest : public ::testing::Test {
protected:
    SettingsExchange::Handlers handlers()
    {
        SettingsExchange::Handlers recorded;
        recorded.connected = [this] { return connected; };
        // Payloads are decoded at once, so the tests compare settings instead of bytes.
        recorded.send = [this](Bytes payload) { sent.push_back(*RemoteSettings::decode(payload)); };
        recorded.shapeChanged = [this] { ++shapeChanges; };
        recorded.phoneSettingsChanging = [this] { ++phoneSettingsTold; };
        recorded.remoteAddresses = [] { return std::vector<std::string>{}; };
        return recorded;
    }

    // Empties the record as it returns it, so each check covers just what was sent since the last
    // one.
    std::vector<RemoteSettings> takeSent() { return std::exchange(sent, {}); }

    static RemoteSettings shared(const char* quality, const char* size, bool notebookFit)
    {
        // The other keys stay unset, so comparing with this also proves that nothing else was
        // sent.
        RemoteSettings settings;
        settings.videoQuality = quality;
        settings.displaySize = size;
        settings.notebookFit = notebookFit;
        return settings;
    }

    sim::SimPlatform sim;
    Settings settings{sim.platform()};
    bool connected = false;
    std::vector<RemoteSettings> sent;
    int shapeChanges = 0;
    int phoneSettingsTold = 0;
    // Declared last: it takes `settings`, and its handlers use the records above.
    SettingsExchange exchange{settings, "this-computer", handlers()};
};

TEST_F(SettingsExchangeTest, TheSharedKeysAreStoredAndThePhonesOwnMergedKeyByKey)
{
    connected = true;
    // An unknown quality alone: nothing changes, nothing goes back.
    RemoteSettings unknown;
    unknown.videoQuality = "ultra";
    exchange.received(unknown);
    EXPECT_EQ(settings.videoQuality(), VideoQuality::automatic);
    EXPECT_TRUE(takeSent().empty());
    EXPECT_FALSE(exchange.phoneSettings());

    RemoteSettings speed;
    speed.trackpadSpeed = 1.5;
    exchange.received(speed);
    EXPECT_EQ(exchange.phoneSettings(), speed);

    RemoteSettings mixed;
    mixed.displaySize = "large";
    mixed.padStyle = "mouse";
    // This key is neither merged into the phone's settings nor sent back.
    mixed.macID = "forged";
    exchange.received(mixed);
    EXPECT_EQ(settings.displaySize(), DisplaySize::large);
    RemoteSettings own;
    own.padStyle = "mouse";
    own.trackpadSpeed = 1.5;
    EXPECT_EQ(exchange.phoneSettings(), own) << "only the phone's own keys are merged";
    // One notice each for the speed and the mixed message; the unknown quality gave none.
    EXPECT_EQ(phoneSettingsTold, 2);
    EXPECT_EQ(takeSent(), std::vector<RemoteSettings>{shared("auto", "large", false)});
    EXPECT_EQ(shapeChanges, 1);

    // Its values take effect together: the display restarts once, in the new shape, and the
    // phone hears back only what is stored in the end.
    exchange.received(shared("high", "small", true));
    EXPECT_EQ(takeSent(), std::vector<RemoteSettings>{shared("high", "small", true)});
    // Size and fit both changed, yet the count rises by one, from 1 to 2.
    EXPECT_EQ(shapeChanges, 2);

    exchange.phoneLeft();
    EXPECT_FALSE(exchange.phoneSettings());
    // Leaving clears the merged settings and counts as a change too.
    EXPECT_EQ(phoneSettingsTold, 3);
}

TEST_F(SettingsExchangeTest, AssignmentsGoOutOnlyWhileAPhoneIsConnected)
{
    // These values are stored without being sent; the first message after connecting shows them.
    settings.setVideoQuality(VideoQuality::high);
    settings.setDisplaySize(DisplaySize::large);
    EXPECT_TRUE(takeSent().empty());
    EXPECT_EQ(shapeChanges, 0);

    connected = true;
    // Every assignment counts, also one that repeats the value, and sends what is stored with it.
    settings.setVideoQuality(VideoQuality::high);
    EXPECT_EQ(takeSent(), std::vector<RemoteSettings>{shared("high", "large", false)});
    EXPECT_EQ(shapeChanges, 0) << "a quality change does not reshape the display";
    settings.setDisplaySize(DisplaySize::small);
    settings.setNotebookFit(true);
    // Unlike values received together, separate assignments each send a message and reshape the
    // display.
    EXPECT_EQ(takeSent(), (std::vector<RemoteSettings>{shared("high", "small", false), shared("high", "small", true)}));
    EXPECT_EQ(shapeChanges, 2);

    connected = false;
    settings.setNotebookFit(false);
    EXPECT_TRUE(takeSent().empty());
    EXPECT_EQ(shapeChanges, 2);
}

}  // namespace
}  // namespace quarn
