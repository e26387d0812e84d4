/*
 * Shows a page of text-like noise in a window and scrolls it step by step, with a numbered stamp
 * for measuring delay. The constructor paints the whole picture once; after that the server copies
 * what is on screen, and only the uncovered rows and the stamp are sent. Each drawing call ends in
 * XSync, so the server has handled it on return.
 */
#include "support/ScrollingPicture.hpp"

#include "support/FrameStamp.hpp"

#include <random>

// After every other header: the X headers define macros (None, Bool, Status) that clash.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quarn::bench {

ScrollingPicture::ScrollingPicture(const std::string& displayName, Rect area)
    : width_(static_cast<int>(area.width)),
      height_(static_cast<int>(area.height)),
      picture_(static_cast<std::size_t>(width_) * height_)
{
    // The fixed seed gives the same picture for the same size on every run.
    std::mt19937 random(7);
    for (int y = 0; y < height_; ++y) {
        // Bands of 16 rows, two with text and one blank, the text in the top 11 rows: rows 0-10
        // and 16-26 hold text, 32-47 none.
        bool textLine = (y / 16) % 3 != 2 && y % 16 < 11;
        for (int x = 0; x < width_; ++x) {
            // Runs from 200 to 239, so that the subtractions below stay positive and each channel
            // fits its byte.
            std::uint32_t shade = 200 + static_cast<std::uint32_t>((x + y) % 40);
            std::uint32_t pixel = shade << 16 | (shade - 10) << 8 | (shade - 30);
            if (textLine && x > 40 && x < width_ - 40 && random() % 5 == 0) pixel = 0x202020;
            picture_[static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x)] = pixel;
        }
    }
    x_ = XOpenDisplay(displayName.c_str());
    // The height must exceed both parts together, or moveUp() would have no rows left to copy.
    if (!x_ || height_ <= kStripRows + kScrollRows) return;
    // Above whatever else shows there (a program's window), untouched by a window manager.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0;
    window_ = XCreateWindow(x_, DefaultRootWindow(x_), static_cast<int>(area.x), static_cast<int>(area.y),
                            static_cast<unsigned>(width_), static_cast<unsigned>(height_), 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(x_, window_);
    // Without this every scroll (a copy within the window) queues a NoExpose event on this
    // connection, which nobody reads: about 200 bytes more each frame, for as long as it runs.
    XGCValues values{};
    values.graphics_exposures = False;
    gc_ = XCreateGC(x_, window_, GCGraphicsExposures, &values);
    put(picture_.data(), 0, 0, width_, height_);
    XSync(x_, False);
}

ScrollingPicture::~ScrollingPicture()
{
    if (!x_) return;
    if (gc_) XFreeGC(x_, gc_);
    if (window_) XDestroyWindow(x_, window_);
    XCloseDisplay(x_);
}

void ScrollingPicture::scroll()
{
    moveUp();
    XSync(x_, False);
}

void ScrollingPicture::stamp(int number)
{
    putStamp(number);
    XSync(x_, False);
}

// Sends both changes before the single wait for the server.
void ScrollingPicture::scrollAndStamp(int number)
{
    moveUp();
    putStamp(number);
    XSync(x_, False);
}

void ScrollingPicture::moveUp()
{
    const int rows = height_ - kStripRows;
    // The strip at the top stays put. With a strip of 80 rows, a scroll of 8 and a height of 1000,
    // rows 88-999 move to 80-991, and 992-999 are filled from the picture.
    XCopyArea(x_, window_, window_, gc_, 0, kStripRows + kScrollRows, static_cast<unsigned>(width_),
              static_cast<unsigned>(rows - kScrollRows), 0, kStripRows);
    // The modulo keeps the whole block inside picture_: with those numbers the start stays below
    // 992 and returns to row 0 at step 124.
    int firstRow = (next_ * kScrollRows) % (height_ - kScrollRows);
    ++next_;
    put(picture_.data() + static_cast<std::size_t>(firstRow) * width_, 0, height_ - kScrollRows, width_, kScrollRows);
}

void ScrollingPicture::putStamp(int number)
{
    std::vector<std::uint32_t> square = FrameStamp::pixels(number);
    put(square.data(), kStampLeft, kStampTop, FrameStamp::kSide, FrameStamp::kSide);
}

void ScrollingPicture::put(const std::uint32_t* pixels, int left, int top, int width, int rows)
{
    // The image borrows the caller's pixels, packed at 4 bytes each with no padding between rows;
    // XPutImage only reads them, hence the const_cast.
    XImage* image = XCreateImage(x_, DefaultVisual(x_, DefaultScreen(x_)), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(const_cast<std::uint32_t*>(pixels)),
                                 static_cast<unsigned>(width), static_cast<unsigned>(rows), 32, width * 4);
    XPutImage(x_, window_, gc_, image, 0, 0, left, top, static_cast<unsigned>(width), static_cast<unsigned>(rows));
    // XDestroyImage would otherwise free the pixels, which belong to the caller's vector.
    image->data = nullptr;
    XDestroyImage(image);
}

}  // namespace quarn::bench
