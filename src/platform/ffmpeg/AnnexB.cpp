/*
 * Cuts an Annex B stream at its start codes, then either frames the units by length or picks out
 * and sorts the parameter sets. Both of those build on nalUnits, whose views point into the
 * caller's stream and are valid only as long as it is. A stream without a start code gives an
 * empty result.
 */
#include "platform/ffmpeg/AnnexB.hpp"

#include <algorithm>

namespace quarn::ffmpeg {

namespace {

// Where the next 00 00 01 begins at or after `from`, or the stream's size.
std::size_t nextStartCode(std::span<const std::uint8_t> s, std::size_t from)
{
    // Adding to i, not subtracting from the size, keeps streams under three bytes from wrapping
    // round.
    for (std::size_t i = from; i + 2 < s.size(); ++i) {
        if (s[i + 2] > 1) {
            i += 2;  // no start code can end at i + 2 or overlap it
        } else if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            return i;
        }
    }
    return s.size();
}

// Position of a parameter set in the order the decoder wants them; none for other units.
int parameterSetRank(VideoCodec codec, std::uint8_t header)
{
    if (codec == VideoCodec::h264) {
        constexpr int kSps = 7, kPps = 8;
        // The type is the low five bits: 0x67 gives 7, rank 0.
        int type = header & 0x1f;
        return type == kSps ? 0 : type == kPps ? 1 : -1;
    }
    constexpr int kVps = 32, kSps = 33, kPps = 34;
    // The type sits one bit up: 0x42 gives 33, rank 1.
    int type = (header >> 1) & 0x3f;
    return type == kVps ? 0 : type == kSps ? 1 : type == kPps ? 2 : -1;
}

}  // namespace

std::vector<std::span<const std::uint8_t>> nalUnits(std::span<const std::uint8_t> stream)
{
    std::vector<std::span<const std::uint8_t>> units;
    std::size_t code = nextStartCode(stream, 0);
    while (code < stream.size()) {
        std::size_t begin = code + 3;
        code = nextStartCode(stream, begin);
        // For 00 00 00 01 the search stops at the second zero, so the first one ends up on this
        // unit's tail and is trimmed here.
        std::size_t end = code;
        while (end > begin && stream[end - 1] == 0) --end;
        if (end > begin) units.push_back(stream.subspan(begin, end - begin));
    }
    return units;
}

Bytes lengthPrefixed(std::span<const std::uint8_t> stream)
{
    Bytes out;
    // A 3-byte start code becomes a 4-byte length, so the spare 16 bytes cover sixteen such units.
    out.reserve(stream.size() + 16);
    for (auto unit : nalUnits(stream)) {
        appendBigEndian32(out, static_cast<std::uint32_t>(unit.size()));
        out.insert(out.end(), unit.begin(), unit.end());
    }
    return out;
}

std::vector<Bytes> parameterSets(VideoCodec codec, std::span<const std::uint8_t> stream)
{
    std::vector<std::pair<int, Bytes>> ranked;
    for (auto unit : nalUnits(stream)) {
        // unit[0] exists because nalUnits drops empty units.
        int rank = parameterSetRank(codec, unit[0]);
        if (rank >= 0) ranked.emplace_back(rank, Bytes(unit.begin(), unit.end()));
    }
    // Stable, so several sets of one kind keep their stream order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Bytes> sets;
    for (auto& [rank, bytes] : ranked) sets.push_back(std::move(bytes));
    return sets;
}

}  // namespace quarn::ffmpeg
