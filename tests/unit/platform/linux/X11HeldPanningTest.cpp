/*
 * Checks where X11HeldPanning takes displays to be after an outside change of the layout. placed()
 * records what this process set, and placesOf() compares that with the current CRTCs and returns
 * one corner for each, in their order. A panning display still at its recorded corner is taken to
 * be at the origin when the layout around it has changed.
 */
#include "platform/linux/X11HeldPanning.hpp"

#include <gtest/gtest.h>

namespace quarn::linux_desktop {
namespace {

using Crtc = X11HeldPanning::Crtc;

// The user's panning display, moved down 213 px for a taller phone's display beside it (a
// monitor region, no CRTC), with a display beside it that does not pan.
const Crtc kPanning{62, {0, 213, 2400, 1080}, true};
// Same top edge as the panning display, so both were moved down by 213 together.
const Crtc kBeside{64, {1920, 213, 1280, 1024}, false};

TEST(X11HeldPanningTest, APanningDisplayHeldWhereThisProcessPutItMovesWithTheOthers)
{
    struct Case {
        const char* name;
        std::vector<Crtc> placed;
        std::vector<Crtc> now;
        std::vector<Point> places;
    };
    // In the second case the screen is 1080 + 1024 = 2104 high, so the area from 213 down is 1891
    // tall: a display must count as held although its size has changed.
    const Case cases[] = {
        {"plugged right: xrandr moved the corner to the origin, the panning display stayed",
         {kPanning},
         {kPanning, {64, {1920, 0, 1280, 1024}, false}},
         {{0, 0}, {1920, 0}}},
        {"plugged below, the panning area grown with the screen by the server",
         {kPanning},
         {{62, {0, 213, 2400, 1891}, true}, {64, {0, 1080, 1280, 1024}, false}},
         {{0, 0}, {0, 1080}}},
        {"as this process left them: nothing moved", {kPanning, kBeside}, {kPanning, kBeside}, {{0, 213}, {1920, 213}}},
        {"the panning display moved: where it is",
         {kPanning},
         {{62, {0, 0, 2400, 1080}, true}, {64, {2400, 0, 1280, 1024}, false}},
         {{0, 0}, {2400, 0}}},
        {"a display that does not pan is never held",
         {{62, {0, 213, 1920, 1080}, false}},
         {{62, {0, 213, 1920, 1080}, false}, {64, {1920, 0, 1280, 1024}, false}},
         {{0, 213}, {1920, 0}}},
        {"placed at the origin: nothing to undo",
         {{62, {0, 0, 2400, 1080}, true}},
         {{62, {0, 0, 2400, 1080}, true}, {64, {1920, 0, 1280, 1024}, false}},
         {{0, 0}, {1920, 0}}},
        {"nothing placed yet", {}, {kPanning}, {{0, 213}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object for each case, so that no recorded placement carries over.
        X11HeldPanning held;
        held.placed(c.placed);
        EXPECT_EQ(held.placesOf(c.now), c.places);
    }
}

}  // namespace
}  // namespace quarn::linux_desktop
