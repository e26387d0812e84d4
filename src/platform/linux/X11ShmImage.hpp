#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct _XDisplay;
struct _XImage;

namespace quarn::linux_desktop {

// A 32-bit image of the root window's depth in a shared-memory segment that the X server
// writes a grab into directly (MIT-SHM), so a grab costs no copy through the socket.
//
// Contract: used on one thread with its connection; destroy it before closing the connection.
class X11ShmImage {
public:
    // None when the server lacks MIT-SHM, its root is not 32 bits per pixel with 8-bit
    // B, G, R channels, or the segment cannot be made or attached.
    static std::unique_ptr<X11ShmImage> make(_XDisplay* display, int width, int height);
    ~X11ShmImage();

    X11ShmImage(const X11ShmImage&) = delete;
    X11ShmImage& operator=(const X11ShmImage&) = delete;

    // The connection broke: the destructor then only frees this process's side.
    void serverGone() { serverGone_ = true; }

    // Copies the root window's rectangle at (x, y) of this image's size into the image. False
    // when the server refused (the rectangle is not inside the root window).
    bool grab(int x, int y);
    // Copies only rows [firstRow, firstRow + rowCount) of that rectangle into the same rows of
    // the image, leaving the others as they were. False when refused or out of the image.
    bool grabRows(int x, int y, int firstRow, int rowCount);

    int width() const;
    int height() const;
    std::uint8_t* pixels();
    std::size_t stride() const;

private:
    struct Segment;
    X11ShmImage(_XDisplay* display, _XImage* image, std::unique_ptr<Segment> segment);

    _XDisplay* display_;
    _XImage* image_;
    std::unique_ptr<Segment> segment_;
    bool serverGone_ = false;
};

}  // namespace quarn::linux_desktop
