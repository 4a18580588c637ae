// The wheel: its primes, tried one at a time before the vectors, and the divisors that
// they leave for the vectors to try.
//
// Why the wheel changes no decision. The lowest divisor above 1 of a number is always
// prime: a composite divisor has a prime factor below it that divides the number too. The
// search tries the wheel's primes first, one at a time, in ascending order; a candidate
// that none of them divides has no factor in common with the wheel's modulus, their
// product, and so no divisor that shares a factor with the modulus can divide it at all.
// Leaving those divisors out therefore changes neither whether some divisor up to the
// square root divides a candidate nor which one is the first to divide: every divisor
// that is left is still tried, in ascending order. The divisors past the wheel's primes
// are all odd, as the lane test needs (lane_test.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace {

// The wheel's primes, tried one at a time before the vectors; their product is the
// modulus. Chosen by measurement over the wheels of 2 to 5, 7 and 11 (docs/benchmarks.md).
constexpr std::uint32_t wheel_primes[] = {2, 3, 5, 7, 11, 13};

constexpr bool shares_a_factor_with_the_wheel(std::uint32_t n)
{
    for (const auto prime : wheel_primes) {
        if (n % prime == 0) {
            return true;
        }
    }
    return false;
}

constexpr std::uint32_t first_past_the_wheel()
{
    std::uint32_t n = 2;
    while (shares_a_factor_with_the_wheel(n)) {
        ++n;
    }
    return n;
}
constexpr std::uint32_t first_divisor = first_past_the_wheel();

// The divisors past the wheel's primes that no wheel prime divides, up to the bound.
constexpr std::size_t divisors_up_to(std::uint32_t bound)
{
    std::size_t count = 0;
    for (auto n = first_divisor; n <= bound; ++n) {
        count += shares_a_factor_with_the_wheel(n) ? 0 : 1;
    }
    return count;
}

} // namespace
