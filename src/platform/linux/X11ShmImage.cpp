#include "platform/linux/X11ShmImage.hpp"

#include "platform/linux/X11ErrorScope.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace quarn::linux_desktop {

struct X11ShmImage::Segment {
    XShmSegmentInfo info{};
};

namespace {

constexpr int kBitsPerPixel = 32;
constexpr unsigned long kRedMask = 0xFF0000;
constexpr unsigned long kGreenMask = 0x00FF00;
constexpr unsigned long kBlueMask = 0x0000FF;

}  // namespace

std::unique_ptr<X11ShmImage> X11ShmImage::make(_XDisplay* display, int width, int height)
{
    if (!XShmQueryExtension(display) || width <= 0 || height <= 0) return nullptr;
    int screen = DefaultScreen(display);
    Visual* visual = DefaultVisual(display, screen);
    if (visual->red_mask != kRedMask || visual->green_mask != kGreenMask || visual->blue_mask != kBlueMask) {
        return nullptr;
    }
    auto segment = std::make_unique<Segment>();
    XImage* image =
        XShmCreateImage(display, visual, static_cast<unsigned>(DefaultDepth(display, screen)), ZPixmap, nullptr,
                        &segment->info, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!image) return nullptr;
    if (image->bits_per_pixel != kBitsPerPixel || image->byte_order != LSBFirst) {
        XDestroyImage(image);
        return nullptr;
    }
    // Owner-only: the segment holds what the screen shows.
    constexpr int kOwnerOnly = 0600;
    segment->info.shmid =
        shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height, IPC_CREAT | kOwnerOnly);
    if (segment->info.shmid < 0) {
        XDestroyImage(image);
        return nullptr;
    }
    segment->info.shmaddr = image->data = static_cast<char*>(shmat(segment->info.shmid, nullptr, 0));
    segment->info.readOnly = False;
    bool attached = false;
    if (segment->info.shmaddr != reinterpret_cast<char*>(-1)) {
        X11ErrorScope errors(display);
        attached = XShmAttach(display, &segment->info) && !errors.failed();
    }
    // Marked for removal at once: it goes when the server and this process have detached,
    // also when either ends without cleaning up.
    shmctl(segment->info.shmid, IPC_RMID, nullptr);
    if (!attached) {
        if (segment->info.shmaddr != reinterpret_cast<char*>(-1)) shmdt(segment->info.shmaddr);
        image->data = nullptr;
        XDestroyImage(image);
        return nullptr;
    }
    return std::unique_ptr<X11ShmImage>(new X11ShmImage(display, image, std::move(segment)));
}

X11ShmImage::X11ShmImage(_XDisplay* display, _XImage* image, std::unique_ptr<Segment> segment)
    : display_(display), image_(image), segment_(std::move(segment))
{}

X11ShmImage::~X11ShmImage()
{
    if (!serverGone_) {
        X11ErrorScope errors(display_);
        XShmDetach(display_, &segment_->info);
    }
    shmdt(segment_->info.shmaddr);
    image_->data = nullptr;
    XDestroyImage(image_);
}

bool X11ShmImage::grab(int x, int y)
{
    return grabRows(x, y, 0, image_->height);
}

bool X11ShmImage::grabRows(int x, int y, int firstRow, int rowCount)
{
    if (firstRow < 0 || rowCount <= 0 || firstRow + rowCount > image_->height) return false;
    // The same segment seen as an image of just these rows: the server writes the rows at the
    // image's offset into the segment, with the full image's row length.
    XImage rows = *image_;
    rows.height = rowCount;
    rows.data = image_->data + static_cast<std::size_t>(firstRow) * static_cast<std::size_t>(image_->bytes_per_line);
    // A refused grab answers an error, which the scope absorbs; the call then returns false.
    X11ErrorScope errors(display_);
    return XShmGetImage(display_, DefaultRootWindow(display_), &rows, x, y + firstRow, AllPlanes) && !errors.failed();
}

int X11ShmImage::width() const
{
    return image_->width;
}

int X11ShmImage::height() const
{
    return image_->height;
}

std::uint8_t* X11ShmImage::pixels()
{
    return reinterpret_cast<std::uint8_t*>(image_->data);
}

std::size_t X11ShmImage::stride() const
{
    return static_cast<std::size_t>(image_->bytes_per_line);
}

}  // namespace quarn::linux_desktop
