#include "support/ScrollingPicture.hpp"

#include <random>

// After every other header: the X headers define macros (None, Bool, Status) that clash.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quarn::bench {

ScrollingPicture::ScrollingPicture(const std::string& displayName, Rect area)
    : left_(static_cast<int>(area.x)), top_(static_cast<int>(area.y)), width_(static_cast<int>(area.width)),
      height_(static_cast<int>(area.height)), picture_(static_cast<std::size_t>(width_) * height_)
{
    std::mt19937 random(7);
    for (int y = 0; y < height_; ++y) {
        bool textLine = (y / 16) % 3 != 2 && y % 16 < 11;
        for (int x = 0; x < width_; ++x) {
            std::uint32_t shade = 200 + static_cast<std::uint32_t>((x + y) % 40);
            std::uint32_t pixel = shade << 16 | (shade - 10) << 8 | (shade - 30);
            if (textLine && x > 40 && x < width_ - 40 && random() % 5 == 0) pixel = 0x202020;
            picture_[static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x)] = pixel;
        }
    }
    x_ = XOpenDisplay(displayName.c_str());
    if (!x_) return;
    root_ = DefaultRootWindow(x_);
    // Without this every scroll (a copy within the window) queues a NoExpose event on this
    // connection, which nobody reads: about 200 bytes more each frame, for as long as it runs.
    XGCValues values{};
    values.graphics_exposures = False;
    gc_ = XCreateGC(x_, root_, GCGraphicsExposures, &values);
    put(picture_.data(), 0, height_);
}

ScrollingPicture::~ScrollingPicture()
{
    if (!x_) return;
    XFreeGC(x_, gc_);
    XCloseDisplay(x_);
}

void ScrollingPicture::scroll()
{
    XCopyArea(x_, root_, root_, gc_, left_, top_ + kScrollRows, static_cast<unsigned>(width_),
              static_cast<unsigned>(height_ - kScrollRows), left_, top_);
    int firstRow = (next_ * kScrollRows) % (height_ - kScrollRows);
    ++next_;
    put(picture_.data() + static_cast<std::size_t>(firstRow) * width_, height_ - kScrollRows, kScrollRows);
}

void ScrollingPicture::put(const std::uint32_t* rows, int top, int count)
{
    XImage* image = XCreateImage(x_, DefaultVisual(x_, DefaultScreen(x_)), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(const_cast<std::uint32_t*>(rows)),
                                 static_cast<unsigned>(width_), static_cast<unsigned>(count), 32, width_ * 4);
    XPutImage(x_, root_, gc_, image, 0, 0, left_, top_ + top, static_cast<unsigned>(width_),
              static_cast<unsigned>(count));
    image->data = nullptr;
    XDestroyImage(image);
    XSync(x_, False);
}

}  // namespace quarn::bench
