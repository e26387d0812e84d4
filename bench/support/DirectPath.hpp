#pragma once

#include "base/Rect.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quarn::bench {

// The reference a capture path is held against: the grab (XShm), colour conversion (libswscale)
// and encode (libavcodec) of one area of the root window, done by hand on the calling thread.
class DirectPath {
public:
    DirectPath(const std::string& displayName, Rect area, int fps, std::int64_t bitrate);
    ~DirectPath();
    DirectPath(const DirectPath&) = delete;
    DirectPath& operator=(const DirectPath&) = delete;

    bool ready() const { return ready_; }

    // Seconds from the grab to the encoded packet; none when no packet came out.
    std::optional<double> frame(int index);

private:
    // The X connection, the shared-memory image and the libav state.
    struct Tools;

    std::unique_ptr<Tools> tools_;
    bool ready_ = false;
};

}  // namespace quarn::bench
