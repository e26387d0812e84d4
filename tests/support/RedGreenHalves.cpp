/*
 * Draws two coloured halves on the root window and recognises them in a decoded picture by
 * brightness alone, sampling one pixel in each half.
 */
#include "support/RedGreenHalves.hpp"

#include <cstdlib>

// After every other header: the X headers define macros (None, Bool, Status) that clash.
#include <X11/Xlib.h>

namespace quarn::testing {

namespace {

// Video-range luma of full-range red and green (BT.601, as the capture converts them).
constexpr int kRedLuma = 82;
// Green weighs 0.587 in luma, and video range spans 219 steps from 16: 16 + 0.587 * 219 is about
// 145. Red, at 0.299, gives about 82.
constexpr int kGreenLuma = 145;
// Accepts 70 to 94 for red and 133 to 157 for green, so the two ranges never meet.
constexpr int kLumaTolerance = 12;

}  // namespace

void drawRedGreenHalves(_XDisplay* x, const Rect& area)
{
    const int left = static_cast<int>(area.x);
    const int top = static_cast<int>(area.y);
    const int width = static_cast<int>(area.width);
    const int height = static_cast<int>(area.height);
    GC gc = XCreateGC(x, DefaultRootWindow(x), 0, nullptr);
    XSetForeground(x, gc, 0xFF0000);
    XFillRectangle(x, DefaultRootWindow(x), gc, left, top, static_cast<unsigned>(width / 2),
                   static_cast<unsigned>(height));
    XSetForeground(x, gc, 0x00FF00);
    // The right half takes the odd column: a width of 101 gives 50 red and 51 green.
    XFillRectangle(x, DefaultRootWindow(x), gc, left + width / 2, top, static_cast<unsigned>(width - width / 2),
                   static_cast<unsigned>(height));
    XFreeGC(x, gc);
    XSync(x, False);
}

bool showsRedGreenHalves(const DecodedPicture& picture)
{
    auto lumaAt = [&](int px, int py) {
        return int(picture.luma[static_cast<std::size_t>(py) * static_cast<std::size_t>(picture.width) +
                                static_cast<std::size_t>(px)]);
    };
    // Checked before any sample is read; the luma plane is taken as rows of exactly `width` bytes.
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.luma.size() < static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height)) {
        return false;
    }
    const int middle = picture.height / 2;
    // For 640 by 480 this reads row 240 at columns 160 and 480, far from the edge between the
    // colours.
    return std::abs(lumaAt(picture.width / 4, middle) - kRedLuma) <= kLumaTolerance &&
           std::abs(lumaAt(picture.width * 3 / 4, middle) - kGreenLuma) <= kLumaTolerance;
}

}  // namespace quarn::testing
