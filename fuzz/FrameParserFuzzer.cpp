// Feeds arbitrary serial bytes to the frame parser: it must never crash, and every frame it
// hands out must respect the receive length limit and carry the checksum byte that ended it.
#include "dongle/Frame.hpp"
#include "dongle/FrameParser.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace quarn;
    FrameParser parser;
    for (std::size_t i = 0; i < size; ++i) {
        auto frame = parser.push(data[i]);
        if (!frame) continue;
        if (frame->payload.size() > FrameParser::kMaxReceivePayload) std::abort();
        Bytes body{frame->type, static_cast<std::uint8_t>(frame->payload.size())};
        body.insert(body.end(), frame->payload.begin(), frame->payload.end());
        if (Frame::crc8(body) != data[i]) std::abort();
    }
    return 0;
}
