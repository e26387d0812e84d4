/*
 * Lists the displays that can be captured and makes streams for them. The list is cached under the
 * mutex and read again only when the watch reports a change; a stream gets the display name, not
 * this connection.
 */
#include "platform/linux/X11ScreenCapture.hpp"

#include "platform/linux/X11CaptureStream.hpp"
#include "platform/linux/X11ErrorScope.hpp"
#include "platform/linux/X11OutputGeometry.hpp"

namespace quarn::linux_desktop {

X11ScreenCapture::X11ScreenCapture(std::string displayName)
    : displayName_(std::move(displayName)), connection_(displayName_)
{}

std::vector<std::uint32_t> X11ScreenCapture::shareableDisplays()
{
    std::lock_guard lock(mutex_);
    if (!watch_.changed(connection_)) return displays_;
    displays_.clear();
    _XDisplay* x = connection_.get();
    if (!x) return {};
    {
        X11ErrorScope errors(x);
        for (const X11OutputRect& rect : displayRects(x)) displays_.push_back(rect.output);
        // An error may have cut the list short, so it must not pass for current.
        if (errors.failed()) watch_.invalidate();
    }
    // Emptied in the cache too, so that no displays of a lost server remain listed.
    if (connection_.broken()) displays_.clear();
    return displays_;
}

std::shared_ptr<CaptureStream> X11ScreenCapture::makeStream(std::uint32_t displayID,
                                                            const CaptureConfiguration& configuration)
{
    if (!PixelBuffer::supports(configuration.width, configuration.height)) {
        throw ScreenCaptureError("the capture size is not supported");
    }
    return std::make_shared<X11CaptureStream>(displayName_, displayID, configuration);
}

}  // namespace quarn::linux_desktop
