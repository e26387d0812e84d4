/*
 * Converts payloads of length-prefixed NAL units into a stream with start codes. The two static
 * parsers check a whole payload before handing back its units, so malformed input changes neither
 * the stored sets nor the output. setConfig stores parameter sets and marks them pending; the next
 * well-formed frame emits them once, ahead of its own units.
 */
#include "support/AnnexBStream.hpp"

namespace quarn::testing {

namespace {

const Bytes kStartCode = {0, 0, 0, 1};

void appendUnit(Bytes& stream, const Bytes& unit)
{
    stream.insert(stream.end(), kStartCode.begin(), kStartCode.end());
    stream.insert(stream.end(), unit.begin(), unit.end());
}

}  // namespace

// The first byte counts the sets, and each set follows a big-endian 16-bit length: 01 00 02 AA BB
// gives one set, AA BB, and ends with `at` at 5, the payload size.
std::optional<std::vector<Bytes>> AnnexBStream::parseConfig(const Bytes& payload)
{
    if (payload.empty()) return std::nullopt;
    std::vector<Bytes> sets;
    std::size_t at = 1;
    for (int i = 0; i < payload[0]; ++i) {
        if (at + 2 > payload.size()) return std::nullopt;
        std::size_t length = static_cast<std::size_t>(payload[at] << 8 | payload[at + 1]);
        at += 2;
        if (at + length > payload.size()) return std::nullopt;
        sets.emplace_back(payload.begin() + static_cast<std::ptrdiff_t>(at),
                          payload.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    // Bytes left over after the counted sets make the payload malformed; a lone zero byte is valid
    // and gives an empty list.
    if (at != payload.size()) return std::nullopt;
    return sets;
}

std::optional<std::vector<Bytes>> AnnexBStream::parseFrame(const Bytes& frame)
{
    std::vector<Bytes> units;
    std::size_t at = 0;
    while (at < frame.size()) {
        if (at + 4 > frame.size()) return std::nullopt;
        std::size_t length = static_cast<std::size_t>(frame[at]) << 24 | static_cast<std::size_t>(frame[at + 1]) << 16 |
                             static_cast<std::size_t>(frame[at + 2]) << 8 | frame[at + 3];
        at += 4;
        // `at` is within the frame here, so the subtraction cannot wrap, whereas adding a 32-bit
        // length could overflow a narrow size_t.
        if (length > frame.size() - at) return std::nullopt;
        units.emplace_back(frame.begin() + static_cast<std::ptrdiff_t>(at),
                           frame.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    return units;
}

bool AnnexBStream::setConfig(const Bytes& payload)
{
    auto sets = parseConfig(payload);
    if (!sets) return false;
    parameterSets_ = std::move(*sets);
    configPending_ = true;
    configured_ = true;
    return true;
}

std::optional<Bytes> AnnexBStream::frame(const Bytes& frame)
{
    auto units = parseFrame(frame);
    // Leaving before the pending flag is cleared keeps the parameter sets for the next good frame.
    if (!units) return std::nullopt;
    Bytes stream;
    if (configPending_) {
        for (const Bytes& set : parameterSets_) appendUnit(stream, set);
        configPending_ = false;
    }
    for (const Bytes& unit : *units) appendUnit(stream, unit);
    return stream;
}

}  // namespace quarn::testing
