/*
 * Keeps a copy of the pointer's image and blends it into a picture of part of the root window.
 * poll refreshes the position, and through fetch the image when it is stale; rowsOn and draw then
 * work from the stored values without asking the server. draw saves the pixels it is about to
 * change and restore puts them back, so the two are used as a pair on the same picture with the
 * same stride.
 */
#include "platform/linux/X11CursorOverlay.hpp"

#include "platform/linux/X11RootPointer.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>

namespace quarn::linux_desktop {

namespace {

// Beyond this the server is not describing a cursor.
constexpr int kMaxCursorSide = 1024;

}  // namespace

X11CursorOverlay::X11CursorOverlay(_XDisplay* display) : display_(display)
{}

void X11CursorOverlay::fetch()
{
    // Cleared before the request, with the size set to zero: an image that is missing or too large
    // means no cursor is drawn until the next shapeChanged, not a new request at every poll.
    stale_ = false;
    argb_.clear();
    width_ = height_ = 0;
    XFixesCursorImage* image = XFixesGetCursorImage(display_);
    if (!image) return;
    if (image->width <= kMaxCursorSide && image->height <= kMaxCursorSide) {
        width_ = image->width;
        height_ = image->height;
        hotX_ = image->xhot;
        hotY_ = image->yhot;
        // Xlib hands the 32-bit pixels over in longs.
        argb_.assign(image->pixels, image->pixels + static_cast<std::size_t>(width_) * height_);
    }
    XFree(image);
}

bool X11CursorOverlay::poll()
{
    bool changed = stale_;
    if (stale_) fetch();
    std::optional<Point> pointer = rootPointer(display_);
    // When the position cannot be read the last one stays, and only a new shape counts as a
    // change.
    if (pointer && (int(pointer->x) != pointerX_ || int(pointer->y) != pointerY_)) {
        pointerX_ = int(pointer->x);
        pointerY_ = int(pointer->y);
        changed = true;
    }
    return changed;
}

RowRanges X11CursorOverlay::rowsOn(int x, int y, int width, int height) const
{
    int left = pointerX_ - hotX_;
    int top = pointerY_ - hotY_;
    RowRanges rows;
    // Rows count from the rectangle's top: with y 100, the pointer at 105 and a hotspot 8 down, an
    // image 16 high gives -3 to 13 before clipping.
    if (width_ > 0 && left < x + width && left + width_ > x) rows.add(top - y, top - y + height_);
    return rows.clippedTo(height);
}

void X11CursorOverlay::draw(std::uint8_t* bgra, std::size_t stride, int originX, int originY, int width, int height)
{
    int left = pointerX_ - hotX_ - originX;
    int top = pointerY_ - hotY_ - originY;
    // These bounds are in image coordinates, the last ones exclusive: an image whose left edge
    // falls at -5 is drawn from its column 5 on.
    int firstRow = std::max(0, -top);
    int lastRow = std::min(height_, height - top);
    int firstColumn = std::max(0, -left);
    int lastColumn = std::min(width_, width - left);
    // Reset before the early return, so a restore after a draw that missed the picture writes
    // nothing.
    coveredRows_ = 0;
    if (firstRow >= lastRow || firstColumn >= lastColumn) return;
    coveredTop_ = top + firstRow;
    coveredRows_ = lastRow - firstRow;
    coveredLeft_ = static_cast<std::size_t>(left + firstColumn) * 4;
    coveredBytes_ = static_cast<std::size_t>(lastColumn - firstColumn) * 4;
    covered_.resize(coveredBytes_ * static_cast<std::size_t>(coveredRows_));
    // The whole covered block is saved before any blending, transparent pixels included, so
    // restore can copy plain rows.
    for (int row = 0; row < coveredRows_; ++row) {
        const std::uint8_t* line = bgra + static_cast<std::size_t>(coveredTop_ + row) * stride + coveredLeft_;
        std::copy_n(line, coveredBytes_, covered_.data() + static_cast<std::size_t>(row) * coveredBytes_);
    }
    for (int row = firstRow; row < lastRow; ++row) {
        std::uint8_t* line = bgra + static_cast<std::size_t>(top + row) * stride;
        for (int column = firstColumn; column < lastColumn; ++column) {
            std::uint32_t pixel = argb_[static_cast<std::size_t>(row) * width_ + column];
            unsigned alpha = pixel >> 24;
            if (alpha == 0) continue;
            std::uint8_t* target = line + static_cast<std::size_t>(left + column) * 4;
            // Premultiplied: target = source + target x (1 - alpha).
            for (int channel = 0; channel < 3; ++channel) {
                unsigned source = (pixel >> (8 * channel)) & 0xFF;
                // Source 64 with alpha 128 over 200 gives 64 + 200 x 127 / 255 = 163, rounded
                // down. The picture's fourth byte is left alone.
                target[channel] = static_cast<std::uint8_t>(source + target[channel] * (255 - alpha) / 255);
            }
        }
    }
}

void X11CursorOverlay::restore(std::uint8_t* bgra, std::size_t stride)
{
    for (int row = 0; row < coveredRows_; ++row) {
        std::copy_n(covered_.data() + static_cast<std::size_t>(row) * coveredBytes_, coveredBytes_,
                    bgra + static_cast<std::size_t>(coveredTop_ + row) * stride + coveredLeft_);
    }
    // A second restore without a draw in between then does nothing.
    coveredRows_ = 0;
}

}  // namespace quarn::linux_desktop
