// The lane test of the search, on one lane: whether an odd divisor d divides a number x
// below 2^16, with one multiply and one comparison. The vector units run the same
// arithmetic on 8, 16 or 32 such lanes at once (kernel.hpp); the search's
// tables take their constants from here.
//
// Why it is exact. An odd d has an inverse i modulo 2^16: d * i = 1 (mod 2^16). Multiplying
// by i maps the numbers below 2^16 one to one onto themselves, since multiplying by d
// undoes it. A multiple k * d below 2^16 goes to k itself, so the multiples of d, k = 0 up
// to floor((2^16 - 1) / d), take exactly the values 0 up to that threshold, and every other
// x, being no multiple, lands on one of the remaining values, all above the threshold. So
// d divides x exactly when t = x * i mod 2^16 is at most floor((2^16 - 1) / d).
//
// Any smaller threshold that is still at least every quotient x / d that can occur serves
// as well: a multiple k * d with k up to it is still found, and no other x lands at or
// below it. The search uses that to share one threshold among the divisors of a record
// (divisor_tables.hpp says when that holds).
//
// SSE2 and AVX2 compare 16-bit lanes as signed numbers only, so every unit compares
// t + 2^15 with threshold + 1 + 2^15, both read as signed 16-bit numbers: they are t - 2^15
// and threshold + 1 - 2^15, and the first is below the second exactly when t is at most the
// threshold. The shift costs nothing: (x + 2^15) * i = x * i + 2^15 * i, and 2^15 * i is
// 2^15 modulo 2^16 for any odd i, so the search adds 2^15 to the candidate's offset once.
#pragma once

#include <cstdint>

namespace {

// What the search adds to every x so that the signed comparison orders t as unsigned.
constexpr std::uint16_t lane_shift = 0x8000;

// The inverse of an odd divisor modulo 2^16, by Newton's iteration: an odd d is its own
// inverse modulo 2^3, and each step doubles the bits that are right (3, 6, 12, 24).
constexpr std::uint16_t lane_inverse(std::uint32_t divisor)
{
    std::uint32_t inverse = divisor;
    for (int step = 0; step < 3; ++step) {
        inverse *= 2 - divisor * inverse;
    }
    return static_cast<std::uint16_t>(inverse);
}

// The largest t that a multiple of the divisor below 2^16 maps to.
constexpr std::uint16_t lane_threshold(std::uint32_t divisor)
{
    return static_cast<std::uint16_t>(0xffff / divisor);
}

// The threshold as the units compare it: a signed 16-bit number that t + 2^15 stays below
// exactly when t is at most the threshold.
constexpr std::uint16_t lane_limit(std::uint16_t threshold)
{
    return static_cast<std::uint16_t>(threshold + 1 + lane_shift);
}

} // namespace
