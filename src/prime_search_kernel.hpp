// The search over a block of candidates, written once and compiled once per vector unit,
// each time in a source file of its own built with that unit's flags
// (prime_search_sse2.cpp, prime_search_avx2.cpp, prime_search_avx512.cpp). The including
// file gives the unit's lanes: a vector type of 16-bit lanes, a multiply-high, a
// comparison for equality, and how to find the lowest lane where it holds.
//
// Everything here has internal linkage and is inlined into the one exported function of
// the including file: a definition with external linkage, also one from the standard
// library, would be merged by the linker with the same definition compiled for another
// unit, and the copy it keeps could hold instructions that the processor lacks. So this
// file includes no standard header but <cstdint> (types only).
//
// Each divisor d is tried with the lane test of prime_search_lane.hpp, which says why it
// is exact, on x = (start mod d) + offset: the residue of the candidate start + offset. The
// residue is below d, at most 46340 + table_padding, and the offset below 2^14, so x stays
// below 2^16, as the test needs.
#pragma once

#include "prime_search_units.hpp"

#include <cstdint>

namespace {

#define PRIME_SEARCH_INLINE [[gnu::always_inline]] inline

template <typename vector> PRIME_SEARCH_INLINE vector load_lanes(const std::uint16_t* table)
{
    vector lanes;
    __builtin_memcpy(&lanes, table, sizeof lanes);
    return lanes;
}

// The lowest divisor from block.first_divisor up that divides the candidate whose
// residues are the table's plus offset, tried a step of vectors at a time while the step's
// first divisor is at most bound; bound + 1 where none does. Once a step holds a divisor
// of the candidate, the lowest such divisor is the answer: the divisors below it in the
// step did not divide, nor did those of the steps before. The divisors of the step past
// bound may divide too, so the caller compares the answer with bound.
template <typename unit>
PRIME_SEARCH_INLINE std::uint32_t
lowest_divisor(const candidate_block& block, typename unit::vector first_divisors,
               typename unit::vector offset, std::uint32_t bound)
{
    using vector = typename unit::vector;
    constexpr std::uint32_t lanes = unit::lanes;
    constexpr std::uint32_t vectors = unit::vectors_per_step;
    static_assert(lanes * vectors <= table_padding);
    auto divisors = first_divisors;
    std::uint32_t index = 0;
    for (auto first = block.first_divisor; first <= bound; first += lanes * vectors) {
        typename unit::equal_lanes found[vectors];
        auto found_any = typename unit::equal_lanes{};
        for (std::uint32_t v = 0; v < vectors; ++v) {
            const auto x = load_lanes<vector>(block.residues + index + v * lanes) + offset;
            const auto multiplier =
                load_lanes<vector>(block.multipliers + index + v * lanes);
            const auto quotient = unit::multiply_high(x, multiplier);
            found[v] = unit::equal(
                quotient * (divisors + static_cast<std::uint16_t>(v * lanes)), x);
            found_any |= found[v];
        }
        if (unit::any(found_any)) {
            for (std::uint32_t v = 0;; ++v) {
                if (unit::any(found[v])) {
                    return first + v * lanes + unit::lowest_lane(found[v]);
                }
            }
        }
        divisors += static_cast<std::uint16_t>(lanes * vectors);
        index += lanes * vectors;
    }
    return bound + 1;
}

// Reports each candidate of the block that no divisor from block.first_divisor up to its
// square root (or block.last_divisor, if that is smaller) divides.
template <typename unit> PRIME_SEARCH_INLINE bool search_block(const candidate_block& block)
{
    using vector = typename unit::vector;
    vector first_divisors{};
    for (std::uint32_t lane = 0; lane < unit::lanes; ++lane) {
        first_divisors[lane] = static_cast<std::uint16_t>(block.first_divisor + lane);
    }
    auto root = block.root;
    for (std::uint32_t offset = 0; offset < block.count; ++offset) {
        const auto candidate = block.start + offset;
        // The root stays below 46341, so its square stays in 32 bits.
        while ((root + 1) * (root + 1) <= candidate) {
            ++root;
        }
        const auto bound = root < block.last_divisor ? root : block.last_divisor;
        const auto divisor = lowest_divisor<unit>(
            block, first_divisors, vector{} + static_cast<std::uint16_t>(offset), bound);
        if (divisor > bound &&
            !block.report(block.context, static_cast<std::int32_t>(candidate))) {
            return false;
        }
    }
    return true;
}

#undef PRIME_SEARCH_INLINE

} // namespace
