#include "display/CursorWatch.hpp"

#include "base/ManualQueue.hpp"
#include "platform/sim/SimEventPoster.hpp"
#include "platform/sim/SimWindowServer.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace quarn {
namespace {

// The watch on virtual time over a main display and a phone's display to its right; `told`
// counts what the owner heard.
class CursorWatchTest : public ::testing::Test {
protected:
    CursorWatchTest()
    {
        mainDisplay = windowServer->addDisplay({"MAIN", Rect{0, 0, 1440, 900}});
        phone = windowServer->addDisplay({"PHONE", Rect{1440, 0, 800, 1200}});
        poster->setCursor(kOffPhone);
    }

    // Watches the phone's display until the cursor put on it has been seen there.
    void seenOnPhone()
    {
        watch.start(phone);
        poster->setCursor(kOnPhone);
        main.advance(CursorWatch::kIntervalSeconds);
        EXPECT_TRUE(watch.onPhone());
    }

    static constexpr Point kOffPhone{100, 100};
    static constexpr Point kOnPhone{1800, 600};

    ManualQueue main;
    std::shared_ptr<sim::SimWindowServer> windowServer = std::make_shared<sim::SimWindowServer>();
    std::shared_ptr<sim::SimEventPoster> poster = std::make_shared<sim::SimEventPoster>();
    DisplayId mainDisplay = kNoDisplay;
    DisplayId phone = kNoDisplay;
    int told = 0;
    CursorWatch watch{main, poster, windowServer, {.changed = [this] { ++told; }}};
};

TEST_F(CursorWatchTest, TellsOnceEachTimeTheCursorComesOntoThePhonesDisplayOrLeavesIt)
{
    watch.start(phone);
    poster->setCursor(kOnPhone);
    main.advance(CursorWatch::kIntervalSeconds / 2);
    EXPECT_FALSE(watch.onPhone()) << "seen only at the next tick";
    main.advance(CursorWatch::kIntervalSeconds / 2);
    EXPECT_TRUE(watch.onPhone());
    EXPECT_EQ(told, 1);
    main.advance(1);
    EXPECT_EQ(told, 1) << "staying on the display is no news";

    poster->setCursor(kOffPhone);
    main.advance(CursorWatch::kIntervalSeconds);
    EXPECT_FALSE(watch.onPhone());
    EXPECT_EQ(told, 2);
}

TEST_F(CursorWatchTest, StoppingWithTheCursorOnTheDisplayCountsAsLeavingAndEndsTheTicks)
{
    seenOnPhone();
    watch.stop();
    EXPECT_FALSE(watch.onPhone());
    EXPECT_EQ(told, 2);
    main.advance(1);
    EXPECT_FALSE(watch.onPhone());
    watch.stop();
    EXPECT_EQ(told, 2) << "a stop without the cursor on the display is no news";

    // Watching another display replaces the first: the cursor on the main display is on it.
    watch.start(phone);
    watch.start(mainDisplay);
    poster->setCursor(kOffPhone);
    main.advance(CursorWatch::kIntervalSeconds);
    EXPECT_TRUE(watch.onPhone());
    EXPECT_EQ(told, 3);
}

TEST_F(CursorWatchTest, AnUnreadableCursorKeepsTheLastAnswerAndAGoneDisplayHasNoCursor)
{
    seenOnPhone();
    poster->setCursorReadable(false);
    main.advance(1);
    EXPECT_TRUE(watch.onPhone());

    poster->setCursorReadable(true);
    windowServer->removeDisplay(phone);
    main.advance(CursorWatch::kIntervalSeconds);
    EXPECT_FALSE(watch.onPhone());
    EXPECT_EQ(told, 2);

    // Without a poster or a window server the cursor is never seen on the display.
    CursorWatch blind{main, nullptr, windowServer, {.changed = [this] { ++told; }}};
    CursorWatch noDisplays{main, poster, nullptr, {.changed = [this] { ++told; }}};
    blind.start(mainDisplay);
    noDisplays.start(mainDisplay);
    main.advance(1);
    EXPECT_FALSE(blind.onPhone());
    EXPECT_FALSE(noDisplays.onPhone());
    EXPECT_EQ(told, 2);
}

}  // namespace
}  // namespace quarn
