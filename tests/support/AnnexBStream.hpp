#pragma once

#include "base/Bytes.hpp"

#include <optional>
#include <vector>

namespace quarn::testing {

// Rebuilds the Annex B byte stream (start codes before every NAL unit, as decoders and raw
// .h264/.h265 files take it) from the encoder's payloads as the phone receives them: config
// payloads (parameter sets with 16-bit lengths) and frames (NAL units with 4-byte lengths).
// The parameter sets of the latest config go in front of the next frame.
class AnnexBStream {
public:
    // The parameter sets of a config payload; none when the payload is malformed.
    static std::optional<std::vector<Bytes>> parseConfig(const Bytes& payload);
    // The NAL units of a frame; none when a length runs past the end.
    static std::optional<std::vector<Bytes>> parseFrame(const Bytes& frame);

    // False when the payload is malformed (the previous parameter sets stay).
    bool setConfig(const Bytes& payload);
    // Whether a config has been given: frames before the first one cannot be decoded.
    bool configured() const { return configured_; }
    // The frame's bytes in Annex B, after the parameter sets of a config given since the
    // previous frame; none when the frame is malformed.
    std::optional<Bytes> frame(const Bytes& frame);

private:
    std::vector<Bytes> parameterSets_;
    bool configPending_ = false;
    bool configured_ = false;
};

}  // namespace quarn::testing
