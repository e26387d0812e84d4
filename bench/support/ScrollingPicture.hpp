#pragma once

#include "base/Rect.hpp"

#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;
struct _XGC;

namespace quarn::bench {

// A desktop-like picture (a soft gradient with lines of small dark marks, as text would be) shown
// over one area of an X screen in a window of its own above every other, that scrolls on demand
// as a document does. A strip along its top stays put and carries a FrameStamp, so that the
// picture a phone decodes tells which change it shows.
class ScrollingPicture {
public:
    static constexpr int kScrollRows = 8;  // the picture moves up this far every step
    // Where the stamp is, relative to the area's top-left corner, and the strip that holds it.
    static constexpr int kStampLeft = 16;
    static constexpr int kStampTop = 8;
    static constexpr int kStripRows = 80;

    ScrollingPicture(const std::string& displayName, Rect area);
    ~ScrollingPicture();
    ScrollingPicture(const ScrollingPicture&) = delete;
    ScrollingPicture& operator=(const ScrollingPicture&) = delete;

    bool ready() const { return x_ != nullptr && window_ != 0; }

    // Each returns once the server has drawn what it asked for.
    // Moves the picture up and brings in the next rows at the bottom.
    void scroll();
    // Draws the stamp of `number` (a 64 x 64 change).
    void stamp(int number);
    // Both at once: the server gets them together, as a program's redraw comes.
    void scrollAndStamp(int number);

private:
    void moveUp();
    void putStamp(int number);
    void put(const std::uint32_t* pixels, int left, int top, int width, int rows);

    int width_;
    int height_;
    std::vector<std::uint32_t> picture_;
    _XDisplay* x_ = nullptr;
    unsigned long window_ = 0;  // an X window id
    _XGC* gc_ = nullptr;
    int next_ = 0;
};

}  // namespace quarn::bench
