/*
 * Converts touches to and from a phase byte and four packed floats; the coordinates are not
 * checked to be fractions.
 */
#include "transport/wire/TouchEvent.hpp"

#include "transport/wire/WireFloat.hpp"

namespace quarn {

std::optional<TouchEvent::Phase> TouchEvent::phaseFromRaw(std::uint8_t raw)
{
    // Phases have no gaps, so press, the last, is the bound.
    if (raw > static_cast<std::uint8_t>(Phase::press)) return std::nullopt;
    return static_cast<Phase>(raw);
}

std::optional<TouchEvent> TouchEvent::decode(const Bytes& data)
{
    // Must come before the reads: the last float takes bytes 13 to 16.
    if (data.size() < kSize) return std::nullopt;
    std::optional<Phase> phase = phaseFromRaw(data[0]);
    if (!phase) return std::nullopt;
    return TouchEvent{*phase, WireFloat::read(&data[1]), WireFloat::read(&data[5]), WireFloat::read(&data[9]),
                      WireFloat::read(&data[13])};
}

Bytes TouchEvent::encode() const
{
    Bytes out(kSize);
    out[0] = static_cast<std::uint8_t>(phase);
    WireFloat::write(x, &out[1]);
    WireFloat::write(y, &out[5]);
    WireFloat::write(dx, &out[9]);
    WireFloat::write(dy, &out[13]);
    return out;
}

}  // namespace quarn
