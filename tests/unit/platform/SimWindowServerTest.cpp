#include "platform/sim/SimWindowServer.hpp"

#include <gtest/gtest.h>

namespace quarn::sim {
namespace {

class SimWindowServerTest : public ::testing::Test {
protected:
    SimWindowServer server;
    DisplayId main = server.addDisplay({"MAIN", {0, 0, 1440, 900}, true, 0x610});
    DisplayId side = server.addDisplay(
        {"SIDE", {1440, 0, 1920, 1080}, false, 0x10AC},
        {{0, 1920, 1080, 1920, 1080, 60, false, true, true}, {0, 1280, 720, 1280, 720, 60, false, false, true}});
};

TEST_F(SimWindowServerTest, TransactionsTakeEffectWholeOrNotAtAll)
{
    auto configuration = server.beginConfiguration();
    configuration->setMode(side, server.modes(side)[1]);
    configuration->setOrigin(side, 0, 900);
    configuration->mirror(main, main);  // a display cannot mirror itself
    EXPECT_FALSE(configuration->completeForSession());
    EXPECT_EQ(server.bounds(side), (Rect{1440, 0, 1920, 1080}));

    configuration = server.beginConfiguration();
    configuration->setMode(side, server.modes(side)[1]);
    configuration->setOrigin(side, 0, 900);
    EXPECT_TRUE(configuration->completeForSession());
    EXPECT_EQ(server.bounds(side), (Rect{0, 900, 1280, 720}));

    // Moving the main display moves every display: the main one stays the origin.
    configuration = server.beginConfiguration();
    configuration->setOrigin(main, 100, -50);
    EXPECT_TRUE(configuration->completeForSession());
    EXPECT_EQ(server.bounds(main), (Rect{0, 0, 1440, 900}));
    EXPECT_EQ(server.bounds(side), (Rect{-100, 950, 1280, 720}));

    // A mode of another display is not one of this display's.
    auto foreign = server.modes(main)[0];
    EXPECT_FALSE(server.setMode(side, foreign));
}

TEST_F(SimWindowServerTest, ADisplayMovedOntoOthersIsMovedOffThemTheShortestWay)
{
    // Below the main display, so that moving down past the main display lands on it.
    const DisplayId below = server.addDisplay({"BELOW", {0, 900, 1280, 720}, false, 0x10AC});
    struct Case {
        Point asked;
        Rect expected;
    };
    const Case cases[] = {
        {{1440, 0}, {1440, 0, 1920, 1080}},        // beside: nothing overlaps
        {{1000, 0}, {1440, 0, 1920, 1080}},        // right, 440 away
        {{0, -1000}, {0, -1080, 1920, 1080}},      // up, 80 away
        {{200, 100}, {200, -1080, 1920, 1080}},    // up: down would pass both the main display and BELOW
        {{-100, 1500}, {-100, 1620, 1920, 1080}},  // past BELOW only
    };
    for (const Case& c : cases) {
        auto configuration = server.beginConfiguration();
        configuration->setOrigin(side, static_cast<std::int32_t>(c.asked.x), static_cast<std::int32_t>(c.asked.y));
        ASSERT_TRUE(configuration->completeForSession());
        EXPECT_EQ(server.bounds(side), c.expected) << c.asked.x << ", " << c.asked.y;
        EXPECT_EQ(server.bounds(below), (Rect{0, 900, 1280, 720}));
    }
}

TEST_F(SimWindowServerTest, CompletingAnEmptyTransactionIsCountedAsAFault)
{
    server.beginConfiguration()->completeForSession();
    server.beginConfiguration()->cancel();
    server.beginConfiguration();  // dropped: cancelled
    auto counts = server.transactionCounts();
    EXPECT_EQ(counts.completed, 1);
    EXPECT_EQ(counts.emptyCompletions, 1);
    EXPECT_EQ(counts.cancelled, 2);
}

TEST_F(SimWindowServerTest, AMirrorSharesItsMastersOriginAndCannotMoveAlone)
{
    auto configuration = server.beginConfiguration();
    configuration->mirror(side, main);
    ASSERT_TRUE(configuration->completeForSession());
    EXPECT_EQ(server.mirrorsDisplay(side), main);
    EXPECT_EQ(server.bounds(side), (Rect{0, 0, 1920, 1080}));

    configuration = server.beginConfiguration();
    configuration->setOrigin(side, 3000, 0);
    EXPECT_FALSE(configuration->completeForSession());

    // Removing the master leaves the mirror on its own, where it was before.
    server.removeDisplay(main);
    EXPECT_EQ(server.mirrorsDisplay(side), kNoDisplay);
    EXPECT_EQ(server.mainDisplay(), side);
    EXPECT_EQ(server.bounds(side), (Rect{0, 0, 1920, 1080}));
}

}  // namespace
}  // namespace quarn::sim
