#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

// Fractional amounts (moves, scrolls) sent as whole steps, the fraction carried to the next.
namespace quarn::WholeSteps {

// The whole part of `carry` + `amount` (toward zero), leaving the fraction in `carry`. A value
// that is not finite counts as nothing; the whole part is kept within +-2^53.
inline std::int64_t take(double& carry, double amount)
{
    double total = carry + amount;
    if (!std::isfinite(total)) total = carry;
    constexpr double kLimit = 9007199254740992.0;
    total = std::clamp(total, -kLimit, kLimit);
    double whole = std::trunc(total);
    carry = total - whole;
    return static_cast<std::int64_t>(whole);
}

// `v` within the range of a frame's 16-bit field.
inline std::int16_t clamp16(std::int64_t v)
{
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int16_t>::min(),
                                                              std::numeric_limits<std::int16_t>::max()));
}

}  // namespace quarn::WholeSteps
