#pragma once

#include "base/RowRanges.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

struct _XDisplay;

namespace quarn::linux_desktop {

// The pointer's current image (XFixes), drawn over grabs of the root window: the X server
// leaves its cursor out of what a client reads back. The image is fetched again only after
// `shapeChanged()`; the position is asked for on every `poll()`, which the owner calls only
// when it has reason to (a pointer event, a grab).
//
// Drawing keeps the pixels it covers, so that `restore` leaves the picture as the server has
// it and the owner can keep it from one grab to the next.
//
// Contract: used on one thread with its connection, which speaks XFixes 1.0 or later.
class X11CursorOverlay {
public:
    explicit X11CursorOverlay(_XDisplay* display);

    void shapeChanged() { stale_ = true; }
    // Reads the pointer's position; true when it moved since the last poll or the shape changed.
    bool poll();
    // The rows of the rectangle at root position (x, y) of this size that the cursor image
    // covers where it was at the last poll; empty when it does not overlap the rectangle.
    RowRanges rowsOn(int x, int y, int width, int height) const;

    // Blends the cursor over a 32-bit BGRA picture of the root window's rectangle whose
    // top-left corner is at root position (originX, originY), keeping what it covers.
    void draw(std::uint8_t* bgra, std::size_t stride, int originX, int originY, int width, int height);
    // Puts back what the last `draw` covered in that same picture.
    void restore(std::uint8_t* bgra, std::size_t stride);

private:
    void fetch();

    _XDisplay* display_;
    bool stale_ = true;
    int pointerX_ = 0;
    int pointerY_ = 0;
    int hotX_ = 0;
    int hotY_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> argb_;  // premultiplied, row by row
    // What the last draw covered: picture rows and bytes from `coveredLeft_`, row by row.
    int coveredTop_ = 0;
    int coveredRows_ = 0;
    std::size_t coveredLeft_ = 0;
    std::size_t coveredBytes_ = 0;
    std::vector<std::uint8_t> covered_;
};

}  // namespace quarn::linux_desktop
