/*
 * Turns the phone's fractional scroll amounts into a scroll event of whole 32-bit pixels, or into
 * nothing when an amount is not finite.
 */
#include "display/PixelScroll.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace quarn {

namespace {

std::int32_t wheel(double amount, ScrollRounding rounding)
{
    // An amount of -2.5 becomes -3 with `nearest` and -2 with `truncate`.
    double whole = rounding == ScrollRounding::nearest ? std::round(amount) : std::trunc(amount);
    constexpr double kMax = std::numeric_limits<std::int32_t>::max();
    constexpr double kMin = std::numeric_limits<std::int32_t>::min();
    // The limits are checked while the value is still a double, because casting one outside the
    // 32-bit range is undefined.
    if (whole >= kMax) return std::numeric_limits<std::int32_t>::max();
    if (whole <= kMin) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(whole);
}

}  // namespace

std::optional<ScrollEvent> pixelScroll(double dx, double dy, ScrollRounding rounding, EventFlags flags)
{
    if (!std::isfinite(dx) || !std::isfinite(dy)) return std::nullopt;
    // The event takes the vertical amount first.
    return ScrollEvent{wheel(dy, rounding), wheel(dx, rounding), flags};
}

}  // namespace quarn
