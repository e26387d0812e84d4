#include "platform/linux/X11PendingMoves.hpp"

#include "base/ManualQueue.hpp"

#include <gtest/gtest.h>

namespace quarn::linux_desktop {
namespace {

constexpr X11PendingMoves::Window kWindow = 0x600030;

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
        EXPECT_EQ(moves.settled(kWindow, c.seen), c.expected);
    }
}

TEST(X11PendingMovesTest, EachChangeShiftsFromTheLatestRequestAndNothingStaysPendingOnceCarriedOut)
{
    ManualQueue clock;
    X11PendingMoves moves(clock);
    EXPECT_EQ(moves.settled(kWindow, {10, 20}), (Point{10, 20}));
    // A session starts (+213) and ends 1.5 s later, before the manager moved the frame.
    moves.asked(kWindow, {10, 20}, {10, 233});
    clock.advance(1.5);
    EXPECT_EQ(moves.settled(kWindow, {10, 20}), (Point{10, 233}));
    moves.asked(kWindow, {10, 20}, {10, 20});
    // The manager carries out the first request, then the second.
    EXPECT_EQ(moves.settled(kWindow, {10, 233}), (Point{10, 20}));
    EXPECT_EQ(moves.settled(kWindow, {10, 20}), (Point{10, 20}));
    // Nothing pending now: the user's move is taken as it is.
    EXPECT_EQ(moves.settled(kWindow, {50, 60}), (Point{50, 60}));

    moves.asked(kWindow, {50, 60}, {1, 2});
    moves.keepOnly({});
    EXPECT_EQ(moves.settled(kWindow, {7, 8}), (Point{7, 8}));
}

// A manager further behind than its usual time: a session of 6 s starts and ends before the
// manager carried out anything, and the next one starts before it caught up with the end.
TEST(X11PendingMovesTest, AManagerLongBehindStillHasTheFrameShiftedFromWhereItWillPutIt)
{
    ManualQueue clock;
    X11PendingMoves moves(clock);
    moves.asked(kWindow, {10, 20}, {10, 233});
    clock.advance(6);
    EXPECT_EQ(moves.settled(kWindow, {10, 20}), (Point{10, 233}));
    moves.asked(kWindow, {10, 20}, {10, 20});
    clock.advance(3);
    // Only the start carried out: the frame goes back up once the manager gets to the end.
    EXPECT_EQ(moves.settled(kWindow, {10, 233}), (Point{10, 20}));
    moves.asked(kWindow, {10, 233}, {10, 233});
    clock.advance(X11PendingMoves::kManagerLagSeconds * 2);
    EXPECT_EQ(moves.settled(kWindow, {10, 20}), (Point{10, 233}));
    EXPECT_EQ(moves.settled(kWindow, {10, 233}), (Point{10, 233}));
    // All carried out: the user's move is taken as it is.
    EXPECT_EQ(moves.settled(kWindow, {70, 80}), (Point{70, 80}));
}

}  // namespace
}  // namespace quarn::linux_desktop
