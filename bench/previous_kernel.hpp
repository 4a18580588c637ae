// The search's previous divisibility test, kept for the benchmark as a reference: a vector
// of consecutive divisors in single precision, written once and compiled once per vector
// unit, each time in a source file of its own built with that unit's flags
// (previous_kernel_sse2.cpp, previous_kernel_avx2.cpp, previous_kernel_avx512.cpp).
//
// Everything here has internal linkage and is inlined into the one exported function of
// the including file: a definition with external linkage, also one from the standard
// library, would be merged by the linker with the same definition compiled for another
// unit, and the copy it keeps could hold instructions that the processor lacks. So this
// file includes no standard header but <cstdint> (types only) and the intrinsics, which
// are never emitted out of line.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace {

#define PRIME_SEARCH_INLINE [[gnu::always_inline]] inline

template <int lanes> struct vectors {
    using real [[gnu::vector_size(lanes * sizeof(float))]] = float;
    using whole [[gnu::vector_size(lanes * sizeof(std::int32_t))]] = std::int32_t;
    // For products that wrap around, as they may before the remainder is taken.
    using wrapping [[gnu::vector_size(lanes * sizeof(std::uint32_t))]] = std::uint32_t;
};

// One bit per lane in which a equals b, the lowest lane in the lowest bit. AVX-512
// compares into such a mask directly; the narrower units gather the sign bits of a
// comparison's lanes.
template <int lanes>
PRIME_SEARCH_INLINE unsigned equal_lanes(typename vectors<lanes>::real a,
                                         typename vectors<lanes>::real b)
{
    if constexpr (lanes == 4) {
        return static_cast<unsigned>(_mm_movemask_ps(reinterpret_cast<__m128>(a == b)));
    } else if constexpr (lanes == 8) {
        return static_cast<unsigned>(_mm256_movemask_ps(reinterpret_cast<__m256>(a == b)));
    } else {
        static_assert(lanes == 16);
        return _mm512_cmp_ps_mask(a, b, _CMP_EQ_OQ);
    }
}

template <int lanes>
PRIME_SEARCH_INLINE unsigned equal_lanes(typename vectors<lanes>::whole a,
                                         typename vectors<lanes>::whole b)
{
    if constexpr (lanes == 4) {
        return static_cast<unsigned>(_mm_movemask_ps(reinterpret_cast<__m128>(a == b)));
    } else if constexpr (lanes == 8) {
        return static_cast<unsigned>(_mm256_movemask_ps(reinterpret_cast<__m256>(a == b)));
    } else {
        static_assert(lanes == 16);
        return _mm512_cmpeq_epi32_mask(reinterpret_cast<__m512i>(a),
                                       reinterpret_cast<__m512i>(b));
    }
}

// The divisors 2, 3, ... as the lanes of the first vector.
template <typename vector> PRIME_SEARCH_INLINE vector first_divisors()
{
    vector divisors{};
    for (int lane = 0; lane < static_cast<int>(sizeof(vector) / sizeof(divisors[0]));
         ++lane) {
        divisors[lane] = static_cast<decltype(+divisors[0])>(lane + 2);
    }
    return divisors;
}

// Once a vector holds a divisor of the candidate, the lowest such divisor decides: the
// candidate is prime exactly when that divisor is past its square root. The divisors
// below it in the vector did not divide, nor did those of the vectors before, and the
// divisors above it, in this vector, are past the square root too. The vectors run
// while their first divisor is at most the square root, so the last one may straddle
// it. The products cannot overflow: a divisor is at most 46340 + lanes.
PRIME_SEARCH_INLINE bool lowest_divisor_past_root(std::uint32_t first, unsigned dividing,
                                                  std::uint32_t candidate)
{
    const auto divisor = first + static_cast<std::uint32_t>(__builtin_ctz(dividing));
    return divisor * divisor > candidate;
}

// Below 2^24, the candidate c and every divisor d are exact in single precision, and
// truncating the rounded quotient gives the true quotient q = floor(c / d): the rounding
// error of c / d is at most (c / d) * 2^-24, less than 1 / d. If d divides c, the
// quotient is a whole number below 2^24, exact, and truncation keeps it; if not, the
// quotient lies at least 1 / d away from both q and q + 1, farther than rounding can move
// it. The product q * d is at most c, so it too is exact in single precision, and equals
// c exactly when d divides c. The same holds for a negative c, truncated towards zero.
template <int lanes>
PRIME_SEARCH_INLINE unsigned divides_exactly(typename vectors<lanes>::real dividend,
                                             typename vectors<lanes>::real divisors)
{
    using whole = typename vectors<lanes>::whole;
    using real = typename vectors<lanes>::real;
    const auto quotient = __builtin_convertvector(dividend / divisors, whole);
    return equal_lanes<lanes>(__builtin_convertvector(quotient, real) * divisors, dividend);
}

template <int lanes> PRIME_SEARCH_INLINE bool is_prime_below_2_to_24(std::int32_t candidate)
{
    using real = typename vectors<lanes>::real;
    const auto root_bound = static_cast<std::uint32_t>(candidate);
    const real dividend = real{} + static_cast<float>(candidate);
    auto divisors = first_divisors<real>();
    for (std::uint32_t first = 2; first * first <= root_bound; first += lanes) {
        const auto dividing = divides_exactly<lanes>(dividend, divisors);
        if (dividing != 0) {
            return lowest_divisor_past_root(first, dividing, root_bound);
        }
        divisors += static_cast<float>(lanes);
    }
    return true;
}

// From 2^24 up, single precision no longer holds the candidate c, but a quotient
// estimate, rounded to a whole number q' by adding 1/2 and truncating, comes close enough
// for an exact test in integer arithmetic: the remainder c - q' * d, taken in 32-bit
// integers (which wrap around), is 0 exactly when d divides c.
//
// Converting c and dividing each round by at most 2^-24 of the value, so the estimate
// lies within (c / d) * (2^-23 + 2^-48) of c / d. For a divisor d of 1024 or more,
// c / d < 2^21 as c < 2^31, and the estimate lies within 1/4 of c / d. If d divides c,
// the estimate plus 1/2 lies within 1/4 of q + 1/2, for the whole quotient q = c / d;
// below 2^21 single precision is spaced at most 2^-3 apart, so rounding that sum moves
// it by at most 2^-4, and it truncates to q: the remainder is 0. If d does not divide c,
// no whole number times d is c, so the true remainder is not 0; and it cannot wrap
// around to 0, as q' lies within 2 of c / d, which puts the remainder below 2 * d < 2^17
// in size.
//
// For a divisor below 1024 the estimate's whole number q' lies within
// (c / d) * (2^-23 + 2^-48) + 1 of c / d (adding 1/2 and truncating moves it by at most 1),
// so the remainder is at most c * 2^-23 * (1 + 2^-25) + d < 2^11 in size, for the divisors
// below 1024 + lanes that take this way. That remainder is exact in single precision, and d
// divides c exactly when it divides the remainder, which the test below 2^24 decides.
template <int lanes>
PRIME_SEARCH_INLINE auto remainder_near_zero(typename vectors<lanes>::real dividend,
                                             typename vectors<lanes>::whole candidate,
                                             typename vectors<lanes>::real divisors,
                                             typename vectors<lanes>::whole whole_divisors)
{
    using whole = typename vectors<lanes>::whole;
    using wrapping = typename vectors<lanes>::wrapping;
    const auto quotient = __builtin_convertvector(dividend / divisors + 0.5f, whole);
    return reinterpret_cast<whole>(reinterpret_cast<wrapping>(candidate) -
                                   reinterpret_cast<wrapping>(quotient) *
                                       reinterpret_cast<wrapping>(whole_divisors));
}

template <int lanes> PRIME_SEARCH_INLINE bool is_prime_from_2_to_24(std::int32_t candidate)
{
    using real = typename vectors<lanes>::real;
    using whole = typename vectors<lanes>::whole;
    const auto root_bound = static_cast<std::uint32_t>(candidate);
    const real dividend = real{} + static_cast<float>(candidate);
    const whole whole_candidate = whole{} + candidate;
    auto divisors = first_divisors<real>();
    auto whole_divisors = first_divisors<whole>();
    // The square root of a candidate from 2^24 up is past 4096, beyond these vectors.
    std::uint32_t first = 2;
    for (; first < 1024; first += lanes) {
        const auto remainder =
            remainder_near_zero<lanes>(dividend, whole_candidate, divisors, whole_divisors);
        const auto dividing =
            divides_exactly<lanes>(__builtin_convertvector(remainder, real), divisors);
        if (dividing != 0) {
            return lowest_divisor_past_root(first, dividing, root_bound);
        }
        divisors += static_cast<float>(lanes);
        whole_divisors += lanes;
    }
    for (; first * first <= root_bound; first += lanes) {
        const auto remainder =
            remainder_near_zero<lanes>(dividend, whole_candidate, divisors, whole_divisors);
        const auto dividing = equal_lanes<lanes>(remainder, whole{});
        if (dividing != 0) {
            return lowest_divisor_past_root(first, dividing, root_bound);
        }
        divisors += static_cast<float>(lanes);
        whole_divisors += lanes;
    }
    return true;
}

// Whether a candidate from 2 up to 2^31 - 1 has no divisor from 2 up to its square root.
template <int lanes>
PRIME_SEARCH_INLINE bool has_no_divisor_up_to_root(std::int32_t candidate)
{
    constexpr std::int32_t exact_in_float = std::int32_t{1} << 24;
    return candidate < exact_in_float ? is_prime_below_2_to_24<lanes>(candidate)
                                      : is_prime_from_2_to_24<lanes>(candidate);
}

#undef PRIME_SEARCH_INLINE

} // namespace
