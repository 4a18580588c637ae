// The divisors that the search tries on its vector units, and their constants, computed
// by the compiler.
//
// Why the wheel changes no decision. The lowest divisor above 1 of a number is always
// prime: a composite divisor has a prime factor below it that divides the number too. The
// search tries the wheel's primes first, one at a time, in ascending order; a candidate
// that none of them divides has no factor in common with the wheel's modulus, their
// product, and so no divisor that shares a factor with the modulus can divide it at all.
// Leaving those divisors out therefore changes neither whether some divisor up to the
// square root divides a candidate nor which one is the first to divide: every divisor
// that is left is still tried, in ascending order. The divisors past the wheel's primes
// are all odd, as the lane test needs (prime_search_lane.hpp).
#pragma once

#include "lane_test.hpp"

#include <cstddef>
#include <cstdint>

namespace {

// The wheel's primes, tried one at a time before the vectors; their product is the
// modulus. Chosen by measurement over the wheels of 2 to 5, 7 and 11 (docs/benchmarks.md).
constexpr std::uint32_t wheel_primes[] = {2, 3, 5, 7, 11, 13};

// The largest square root that any candidate has: that of 2^31 - 1, rounded down.
constexpr std::uint32_t largest_root = 46340;

// A block holds at most 2^14 consecutive candidates. A candidate's offset in its block plus
// its residue modulo a divisor, x, is then below the divisor plus 2^14, and stays below
// 2^16 as the lane test needs (checked below for the largest divisor of the tables).
constexpr std::uint32_t block_size = std::uint32_t{1} << 14;

// The divisors go in records of 64, the most that a unit tries in one step (two vectors
// of 32 lanes on AVX-512; four of 16 on AVX2, eight of 8 on SSE2 and NEON).
constexpr std::uint32_t record_size = 64;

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

constexpr divisor_tables wheel_tables = make_divisor_tables();

// x, at most d - 1 + block_size - 1, stays below 2^16 for every divisor of the tables.
static_assert(wheel_tables.divisors[divisor_count - 1] + block_size - 2 <= 0xffff);

// A record's shared threshold serves each of its divisors d where it is at least every
// quotient x / d that occurs: x stays below d + block_size - 1, so the quotient is at most
// (d + block_size - 2) / d, largest for the record's smallest divisor. That holds for every
// record past the first, whose divisors span too wide a range.
constexpr bool shared_thresholds_serve_every_divisor()
{
    for (std::size_t record = 1; record < record_count; ++record) {
        const std::uint32_t smallest = wheel_tables.divisors[record * record_size];
        const std::uint32_t largest =
            wheel_tables.divisors[record * record_size + record_size - 1];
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
