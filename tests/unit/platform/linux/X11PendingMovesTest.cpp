#include "platform/linux/X11PendingMoves.hpp"

#include "base/ManualQueue.hpp"

#include <gtest/gtest.h>

namespace quarn::linux_desktop {
namespace {

constexpr X11PendingMoves::Window kWindow = 0x600030;
constexpr X11PendingMoves::Window kOther = 0x600040;

// Where the one frame, showing at `now`, stands for the next change.
Point settled(X11PendingMoves& moves, Point now)
{
    return moves.settled({{kWindow, now}}).at(kWindow);
}

// A window manager that carries out moves late, and moves frames by itself meanwhile.
TEST(X11PendingMovesTest, AFrameGoesWhereItWasLastAskedUntilTheManagerHasHadItsTime)
{
    struct Case {
        const char* name;
        Point seen;      // where the frame shows when the next change looks
        double after;    // seconds after the request
        Point expected;  // where the next change takes it to be
    };
    const Case cases[] = {
        {"not moved yet", {101, 120}, 1, {101, 361}},
        // openbox with 16 outputs after a few changes of the displays in a row.
        {"not moved yet, long after", {101, 120}, X11PendingMoves::kManagerLagSeconds * 3, {101, 361}},
        {"carried out", {101, 361}, 1, {101, 361}},
        // openbox moved it by itself after the change of the displays and moves it later.
        {"moved by the manager meanwhile", {101, 158}, 2.5, {101, 361}},
        {"moved by the user long after", {300, 400}, X11PendingMoves::kManagerLagSeconds + 1, {300, 400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualQueue clock;
        X11PendingMoves moves(clock);
        moves.asked(kWindow, {101, 120}, {101, 361});
        clock.advance(c.after);
        EXPECT_EQ(settled(moves, c.seen), c.expected);
    }
}

TEST(X11PendingMovesTest, EachChangeShiftsFromTheLatestRequestAndNothingStaysPendingOnceCarriedOut)
{
    ManualQueue clock;
    X11PendingMoves moves(clock);
    EXPECT_EQ(settled(moves, {10, 20}), (Point{10, 20}));
    // A session starts (+213) and ends 1.5 s later, before the manager moved the frame.
    moves.asked(kWindow, {10, 20}, {10, 233});
    clock.advance(1.5);
    EXPECT_EQ(settled(moves, {10, 20}), (Point{10, 233}));
    moves.asked(kWindow, {10, 20}, {10, 20});
    // The manager carries out the first request, then the second.
    EXPECT_EQ(settled(moves, {10, 233}), (Point{10, 20}));
    EXPECT_EQ(settled(moves, {10, 20}), (Point{10, 20}));
    // Nothing pending now: the user's move is taken as it is.
    EXPECT_EQ(settled(moves, {50, 60}), (Point{50, 60}));

    moves.asked(kWindow, {50, 60}, {1, 2});
    moves.keepOnly({});
    EXPECT_EQ(settled(moves, {7, 8}), (Point{7, 8}));
}

// A manager further behind than its usual time: a session of 6 s starts and ends before the
// manager carried out anything, and the next one starts before it caught up with the end.
TEST(X11PendingMovesTest, AManagerLongBehindStillHasTheFrameShiftedFromWhereItWillPutIt)
{
    ManualQueue clock;
    X11PendingMoves moves(clock);
    moves.asked(kWindow, {10, 20}, {10, 233});
    clock.advance(6);
    EXPECT_EQ(settled(moves, {10, 20}), (Point{10, 233}));
    moves.asked(kWindow, {10, 20}, {10, 20});
    clock.advance(3);
    // Only the start carried out: the frame goes back up once the manager gets to the end.
    EXPECT_EQ(settled(moves, {10, 233}), (Point{10, 20}));
    moves.asked(kWindow, {10, 233}, {10, 233});
    clock.advance(X11PendingMoves::kManagerLagSeconds * 2);
    EXPECT_EQ(settled(moves, {10, 20}), (Point{10, 233}));
    EXPECT_EQ(settled(moves, {10, 233}), (Point{10, 233}));
    // All carried out: the user's move is taken as it is.
    EXPECT_EQ(settled(moves, {70, 80}), (Point{70, 80}));
}

// openbox with 16 outputs moves a frame by itself after a change of the displays and carries out
// the requests of the change several seconds later: the other frames, still where they were,
// tell that it has not got there yet.
TEST(X11PendingMovesTest, AFrameMovedByTheManagerStaysPendingWhileOtherFramesShowItIsBehind)
{
    ManualQueue clock;
    X11PendingMoves moves(clock);
    moves.settled({{kWindow, {1500, 40}}, {kOther, {100, 120}}});
    moves.asked(kWindow, {1500, 40}, {1500, 253});
    moves.asked(kOther, {100, 120}, {100, 333});
    clock.advance(X11PendingMoves::kManagerLagSeconds + 1);
    auto at = moves.settled({{kWindow, {1500, 56}}, {kOther, {100, 120}}});
    EXPECT_EQ(at[kWindow], (Point{1500, 253}));
    EXPECT_EQ(at[kOther], (Point{100, 333}));
    moves.asked(kWindow, {1500, 56}, {1500, 40});
    moves.asked(kOther, {100, 120}, {100, 120});

    // The other frame shows the first change carried out, not the second: the frame the manager
    // moved by itself still goes where the second asked. Once all is carried out nothing is
    // pending, and the user's move is taken as it is.
    clock.advance(1);
    at = moves.settled({{kWindow, {1500, 70}}, {kOther, {100, 333}}});
    EXPECT_EQ(at[kWindow], (Point{1500, 40}));
    EXPECT_EQ(at[kOther], (Point{100, 120}));
    moves.settled({{kWindow, {1500, 40}}, {kOther, {100, 120}}});
    EXPECT_EQ(moves.settled({{kWindow, {600, 700}}}).at(kWindow), (Point{600, 700}));
}

}  // namespace
}  // namespace quarn::linux_desktop
