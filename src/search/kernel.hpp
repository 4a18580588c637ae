// The search over a block of candidates, written once and compiled once per vector unit,
// each time in a source file of its own compiled for that unit's features
// (units/sse2.cpp, units/avx2.cpp, ...; units/unit_definition.hpp). The including
// file gives the unit's lanes: a vector type of 16-bit lanes, a comparison of them as
// signed numbers, a load of 8 lanes broadcast to its width, and how to find the lowest lane
// where a comparison holds.
//
// Everything here has internal linkage and is inlined into the unit's search, which only
// the unit's entry, the file's one external symbol, points to: a definition with external
// linkage, also one from the standard library, would be merged by the linker with the same
// definition compiled for another unit, and the copy it keeps could hold instructions that
// the processor lacks. So this file includes no standard header but <cstdint> (types only);
// block.hpp reaches <memory> through function_ref.hpp, for std::addressof, which the
// compiler always inlines. The real guard is the check of the units' objects
// (tests/check_vector_units.py), which finds any code that two units share.
//
// Each candidate is tried first by the wheel's primes, one at a time, then by the tables'
// divisors (wheel.hpp says why the wheel changes no decision), a record of 64
// at a time, each with the lane test of lane_test.hpp on x = (start mod d) +
// offset: the residue of the candidate start + offset.
#pragma once

#include "block.hpp"

#include <cstdint>

namespace {

#define PRIME_SEARCH_INLINE [[gnu::always_inline]] inline

template <typename vector> PRIME_SEARCH_INLINE vector load_lanes(const std::uint16_t* table)
{
    vector lanes;
    __builtin_memcpy(&lanes, table, sizeof lanes);
    return lanes;
}

// The lowest lane of the record whose divisor divides the candidate whose residues are
// the record's plus offset, or record_size where none does; limit_of(v) gives the limits
// of the record's vector v.
template <typename unit, typename limits>
PRIME_SEARCH_INLINE std::uint32_t lowest_dividing_lane(const divisor_record& record,
                                                       typename unit::vector offset,
                                                       limits limit_of)
{
    using vector = typename unit::vector;
    constexpr std::uint32_t lanes = unit::lanes;
    const auto divides = [&](std::uint32_t v) {
        const auto x = load_lanes<vector>(record.residues + v * lanes) + offset;
        return unit::below(x * load_lanes<vector>(record.inverses + v * lanes),
                           limit_of(v));
    };
    auto found = divides(0);
    for (std::uint32_t v = 1; v < record_size / lanes; ++v) {
        found = found | divides(v);
    }
    if (!unit::any(found)) {
        return record_size;
    }
    // Rarely taken: once per candidate, which this decides.
    for (std::uint32_t v = 0;; ++v) {
        const auto lane_found = divides(v);
        if (unit::any(lane_found)) {
            return v * lanes + unit::lowest_lane(lane_found);
        }
    }
}

// Whether no divisor from 2 up to the candidate's square root divides it, where bound of
// the tables' divisors are at most that root. Once a record holds a divisor of the
// candidate, its lowest one decides: the divisors before it in the record did not divide,
// nor did those of the records before. It may lie past the bound, as the last record
// reaches past it.
template <typename unit>
PRIME_SEARCH_INLINE bool no_divisor(const candidate_block& block, std::uint32_t candidate,
                                    std::uint32_t offset, std::uint32_t bound)
{
    using vector = typename unit::vector;
    for (const auto prime : wheel_primes) {
        if (prime * prime > candidate) {
            return true;
        }
        if (candidate % prime == 0) {
            return false;
        }
    }
    if (bound == 0) {
        return true;
    }
    const auto offset_lanes = vector{} + static_cast<std::uint16_t>(offset + lane_shift);
    const auto* first_limits = block.tables->first_limits;
    auto lane = lowest_dividing_lane<unit>(
        block.records[0], offset_lanes, [first_limits](std::uint32_t v) {
            return load_lanes<vector>(first_limits + v * unit::lanes);
        });
    if (lane != record_size) {
        return lane >= bound;
    }
    const auto* shared_limits = block.tables->shared_limits + 1;
    const auto* end = block.records + (bound + record_size - 1) / record_size;
    for (auto* record = block.records + 1; record != end; ++record, ++shared_limits) {
        const auto limit = unit::broadcast(*shared_limits);
        lane = lowest_dividing_lane<unit>(*record, offset_lanes, [limit](std::uint32_t) {
            return limit;
        });
        if (lane != record_size) {
            return static_cast<std::uint32_t>(record - block.records) * record_size +
                       lane >=
                   bound;
        }
    }
    return true;
}

// Calls found with each candidate of the block that no divisor up to its square root
// divides.
template <typename unit> PRIME_SEARCH_INLINE bool search_block(const candidate_block& block)
{
    const auto* divisors = block.tables->divisors;
    auto root = block.root;
    // How many of the tables' divisors are at most the root: the tables reach past the
    // largest root, so the next divisor is always there to look at.
    std::uint32_t bound = 0;
    while (divisors[bound] <= root) {
        ++bound;
    }
    for (std::uint32_t offset = 0; offset < block.count; ++offset) {
        const auto candidate = block.start + offset;
        // The root stays below 46341, so its square stays in 32 bits; as it grows by one,
        // at most one more divisor comes within it.
        while ((root + 1) * (root + 1) <= candidate) {
            ++root;
            bound += divisors[bound] <= root ? 1 : 0;
        }
        if (no_divisor<unit>(block, candidate, offset, bound) &&
            !block.found(static_cast<std::int32_t>(candidate))) {
            return false;
        }
    }
    return true;
}

#undef PRIME_SEARCH_INLINE

} // namespace
