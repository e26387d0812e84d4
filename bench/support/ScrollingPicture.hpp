#pragma once

#include "base/Rect.hpp"

#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;
struct _XGC;

namespace quarn::bench {

// A desktop-like picture (a soft gradient with lines of small dark marks, as text would be) shown
// in one area of an X server's root window, that scrolls on demand as a document does.
class ScrollingPicture {
public:
    static constexpr int kScrollRows = 8;  // the picture moves up this far every step

    ScrollingPicture(const std::string& displayName, Rect area);
    ~ScrollingPicture();
    ScrollingPicture(const ScrollingPicture&) = delete;
    ScrollingPicture& operator=(const ScrollingPicture&) = delete;

    bool ready() const { return x_ != nullptr; }

    // Moves the picture up and brings in the next rows at the bottom.
    void scroll();

private:
    void put(const std::uint32_t* rows, int top, int count);

    int left_;
    int top_;
    int width_;
    int height_;
    std::vector<std::uint32_t> picture_;
    _XDisplay* x_ = nullptr;
    unsigned long root_ = 0;  // an X window id
    _XGC* gc_ = nullptr;
    int next_ = 0;
};

}  // namespace quarn::bench
