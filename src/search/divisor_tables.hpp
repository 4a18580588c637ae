// The divisors that the search tries on its vector units, past the wheel's primes, in
// records of 64, and their constants: computed by the compiler for the checks below and the
// tests, and by the search's first run for itself.
#pragma once

#include "lane_test.hpp"
#include "wheel.hpp"

#include <cstddef>
#include <cstdint>

namespace {

// The largest square root that any candidate has: that of 2^31 - 1, rounded down.
constexpr std::uint32_t largest_root = 46340;

// A block holds at most 2^14 consecutive candidates. A candidate's offset in its block plus
// its residue modulo a divisor, x, is then below the divisor plus 2^14, and stays below
// 2^16 as the lane test needs (checked below for the largest divisor of the tables).
constexpr std::uint32_t block_size = std::uint32_t{1} << 14;

// The divisors go in records of 64, the most that a unit tries in one step (two vectors
// of 32 lanes on AVX-512; four of 16 on AVX2, eight of 8 on SSE2 and NEON).
constexpr std::uint32_t record_size = 64;

// Every divisor up to the largest root and at least one past it, so that the search can
// always look at the next divisor; filled up to whole records.
constexpr std::size_t divisor_count =
    (divisors_up_to(largest_root) + record_size) / record_size * record_size;
constexpr std::size_t record_count = divisor_count / record_size;

} // namespace

// The constants of the tables' divisors, in ascending order of divisor. Past the first
// record, one threshold serves a whole record: that of its largest divisor, given in 8
// lanes so that a unit loads it in one step, broadcast to its width.
struct divisor_tables {
    std::uint16_t divisors[divisor_count];
    std::uint16_t inverses[divisor_count];
    // What a block adds to each residue: block_size mod d.
    std::uint16_t steps[divisor_count];
    // The first record's own limits, one for each divisor (lane_limit).
    std::uint16_t first_limits[record_size];
    std::uint16_t shared_limits[record_count][8];
};

// The residues of one candidate and the inverses of 64 consecutive divisors of the tables,
// side by side, so that a step of the search reads them from neighbouring cache lines.
struct alignas(64) divisor_record {
    std::uint16_t residues[record_size];
    std::uint16_t inverses[record_size];
};

// Records with the tables' inverses, for the residues to be filled in.
struct divisor_records {
    divisor_record records[record_count];
};

namespace {

// Fills the tables, and the shared limit of each record. The search fills them once, on
// its first run; the tests and the checks below take them from the compiler.
constexpr void fill_divisor_tables(divisor_tables& tables)
{
    auto n = first_divisor;
    for (std::size_t i = 0; i < divisor_count; ++i, ++n) {
        while (shares_a_factor_with_the_wheel(n)) {
            ++n;
        }
        tables.divisors[i] = static_cast<std::uint16_t>(n);
        tables.inverses[i] = lane_inverse(n);
        tables.steps[i] = static_cast<std::uint16_t>(block_size % n);
        if (i < record_size) {
            tables.first_limits[i] = lane_limit(lane_threshold(n));
        }
        if (i % record_size == record_size - 1) {
            for (auto& lane : tables.shared_limits[i / record_size]) {
                lane = lane_limit(lane_threshold(n));
            }
        }
    }
}

constexpr divisor_tables make_divisor_tables()
{
    divisor_tables tables{};
    fill_divisor_tables(tables);
    return tables;
}

constexpr divisor_tables compiled_tables = make_divisor_tables();

// x, at most d - 1 + block_size - 1, stays below 2^16 for every divisor of the tables.
static_assert(compiled_tables.divisors[divisor_count - 1] + block_size - 2 <= 0xffff);

// A record's shared threshold serves each of its divisors d where it is at least every
// quotient x / d that occurs: x stays below d + block_size - 1, so the quotient is at most
// (d + block_size - 2) / d, largest for the record's smallest divisor. That holds for every
// record past the first, whose divisors span too wide a range.
constexpr bool shared_thresholds_serve_every_divisor()
{
    for (std::size_t record = 1; record < record_count; ++record) {
        const std::uint32_t smallest = compiled_tables.divisors[record * record_size];
        const std::uint32_t largest =
            compiled_tables.divisors[record * record_size + record_size - 1];
        if ((smallest + block_size - 2) / smallest > lane_threshold(largest)) {
            return false;
        }
    }
    return true;
}
static_assert(shared_thresholds_serve_every_divisor());

// Copies the tables' inverses into the records.
constexpr void fill_inverses(const divisor_tables& tables, divisor_records& all)
{
    for (std::size_t i = 0; i < divisor_count; ++i) {
        all.records[i / record_size].inverses[i % record_size] = tables.inverses[i];
    }
}

} // namespace
