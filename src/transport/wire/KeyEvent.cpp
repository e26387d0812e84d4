/*
 * Packs a key change into three bytes and unpacks it again.
 */
#include "transport/wire/KeyEvent.hpp"

namespace quarn {

std::optional<KeyEvent> KeyEvent::decode(const Bytes& data)
{
    if (data.size() < kSize) return std::nullopt;
    // Bytes 0x01 0x02 give key code 0x0102, that is 258.
    return KeyEvent{static_cast<std::uint16_t>(data[0] << 8 | data[1]), data[2] != 0};
}

Bytes KeyEvent::encode() const
{
    return Bytes{static_cast<std::uint8_t>(keyCode >> 8), static_cast<std::uint8_t>(keyCode),
                 static_cast<std::uint8_t>(down ? 1 : 0)};
}

}  // namespace quarn
