// The lane test of the search, on one lane: whether a divisor d divides a number x, both
// below 2^16, without a division. The vector units run the same arithmetic on 8, 16 or 32
// such lanes at once (prime_search_kernel.hpp); the search builds its multipliers here.
//
// With m = ceil(2^16 / d), written m = (2^16 + e) / d with 0 <= e < d, the quotient
// estimate q = floor(x * m / 2^16) is floor(x / d + x * e / (d * 2^16)), and the added term
// is below x / 2^16 < 1. If d divides x, x / d is a whole number and q equals it: q * d =
// x. If not, q is floor(x / d) or one more, so q * d is another whole number than x, less
// than d away from it; as d < 2^16, the two differ also in their low 16 bits. So the low 16
// bits of q * d equal x exactly when d divides x. The product x * m is below 2^32, and q is
// its high half (a multiply-high of 16-bit lanes); m fits 16 bits from d = 2 up.
#pragma once

#include <cstdint>

namespace {

constexpr std::uint16_t lane_multiplier(std::uint32_t divisor)
{
    return static_cast<std::uint16_t>(((std::uint32_t{1} << 16) + divisor - 1) / divisor);
}

constexpr bool lane_divides(std::uint16_t x, std::uint16_t divisor,
                            std::uint16_t multiplier)
{
    const auto quotient = static_cast<std::uint16_t>((std::uint32_t{x} * multiplier) >> 16);
    return static_cast<std::uint16_t>(std::uint32_t{quotient} * divisor) == x;
}

} // namespace
