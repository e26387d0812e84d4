/*
 * Converts trackpad events to and from their fixed layout; the floats are not range-checked.
 */
#include "transport/wire/PointerEvent.hpp"

#include "transport/wire/WireFloat.hpp"

namespace quarn {

std::optional<PointerEvent::Kind> PointerEvent::kindFromRaw(std::uint8_t raw)
{
    // Kinds run from 0 without gaps, so one bound is enough: 5 is accepted, 6 refused. A kind
    // added after rightClick must move it.
    if (raw > static_cast<std::uint8_t>(Kind::rightClick)) return std::nullopt;
    return static_cast<Kind>(raw);
}

std::optional<PointerEvent> PointerEvent::decode(const Bytes& data)
{
    if (data.size() < kSize) return std::nullopt;
    std::optional<Kind> kind = kindFromRaw(data[0]);
    if (!kind) return std::nullopt;
    return PointerEvent{*kind, WireFloat::read(&data[1]), WireFloat::read(&data[5])};
}

Bytes PointerEvent::encode() const
{
    Bytes out(kSize);
    out[0] = static_cast<std::uint8_t>(kind);
    WireFloat::write(dx, &out[1]);
    WireFloat::write(dy, &out[5]);
    return out;
}

}  // namespace quarn
