#include "prime_search.hpp"
#include "prime_search_lane.hpp"
#include "prime_search_units.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

// Names the unit in the tests' names and messages.
void PrintTo(vector_unit unit, std::ostream* out)
{
    *out << name_of(unit);
}

namespace {

constexpr std::int64_t largest = std::numeric_limits<std::int32_t>::max();

std::vector<std::int32_t> reported_primes(vector_unit unit, std::int32_t limit)
{
    std::vector<std::int32_t> primes;
    list_primes_on(unit, 3, limit, [&](std::int32_t prime) {
        primes.push_back(prime);
        return true;
    });
    return primes;
}

// An independent oracle: the sieve of Eratosthenes.
std::vector<bool> sieve(int size)
{
    std::vector<bool> prime(size, true);
    prime[0] = prime[1] = false;
    for (int i = 2; i * i < size; ++i) {
        if (prime[i]) {
            for (int multiple = i * i; multiple < size; multiple += i) {
                prime[multiple] = false;
            }
        }
    }
    return prime;
}

// The same oracle for the numbers from low to high inclusive, any of them up to 2^31 - 1.
std::vector<bool> sieve_window(std::int64_t low, std::int64_t high)
{
    const auto small_prime = sieve(46341 + 1);
    std::vector<bool> prime(high - low + 1, low >= 2);
    for (std::int64_t p = 2; p * p <= high; ++p) {
        if (small_prime[p]) {
            for (auto multiple = std::max(p * p, (low + p - 1) / p * p); multiple <= high;
                 multiple += p) {
                prime[multiple - low] = false;
            }
        }
    }
    return prime;
}

// Every test below runs on each vector unit that this processor has; the processor
// check's own test says which units those are and which it lacks.
std::vector<vector_unit> units_of_this_processor()
{
    std::vector<vector_unit> units;
    for (const auto unit : all_vector_units) {
        if (processor_has(unit)) {
            units.push_back(unit);
        }
    }
    return units;
}

std::string unit_name(const testing::TestParamInfo<vector_unit>& info)
{
    std::string name = name_of(info.param);
    name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
    return name;
}

class ListPrimes : public testing::TestWithParam<vector_unit> {};
class IsPrime : public testing::TestWithParam<vector_unit> {};
class LaneTest : public testing::TestWithParam<vector_unit> {};
INSTANTIATE_TEST_SUITE_P(VectorUnit, ListPrimes,
                         testing::ValuesIn(units_of_this_processor()), unit_name);
INSTANTIATE_TEST_SUITE_P(VectorUnit, IsPrime, testing::ValuesIn(units_of_this_processor()),
                         unit_name);
INSTANTIATE_TEST_SUITE_P(VectorUnit, LaneTest, testing::ValuesIn(units_of_this_processor()),
                         unit_name);

TEST_P(ListPrimes, ReportsCountFirstAndLastForKnownLimits)
{
    struct known_limit {
        std::int32_t limit;
        std::size_t count;
        std::int32_t first;
        std::int32_t last;
    };
    const known_limit cases[] = {
        {std::numeric_limits<std::int32_t>::min(), 0, 0, 0},
        {-7, 0, 0, 0},
        {0, 0, 0, 0},
        {3, 0, 0, 0},
        {4, 1, 3, 3},
        {5, 1, 3, 3},
        {7, 2, 3, 5},
        {8, 3, 3, 7},
        {30, 9, 3, 29},
        {100, 24, 3, 97},
        {1000, 167, 3, 997},
        {100000, 9591, 3, 99991},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        const auto primes = reported_primes(GetParam(), c.limit);
        ASSERT_EQ(primes.size(), c.count);
        if (c.count > 0) {
            EXPECT_EQ(primes.front(), c.first);
            EXPECT_EQ(primes.back(), c.last);
        }
    }
    EXPECT_EQ(reported_primes(GetParam(), 30),
              (std::vector<std::int32_t>{3, 5, 7, 11, 13, 17, 19, 23, 29}));
}

TEST_P(ListPrimes, AgreesWithASieveForEveryLimitUpTo3000)
{
    constexpr int largest_limit = 3000;
    const auto prime = sieve(largest_limit);
    std::vector<std::int32_t> expected;
    for (std::int32_t limit = 0; limit <= largest_limit; ++limit) {
        ASSERT_EQ(reported_primes(GetParam(), limit), expected) << "limit " << limit;
        if (limit >= 3 && limit < largest_limit && prime[limit]) {
            expected.push_back(limit);
        }
    }
}

TEST_P(ListPrimes, AgreesWithASieveOverRangesOfManyBlocks)
{
    // Each range spans more than two blocks of candidates, so the residues are carried
    // from block to block. The squares and near-squares of primes put the square root
    // inside a step of divisors, at every place in it; the top of the range takes the
    // largest divisors and the largest residues, up to the largest limit, 2^31 - 1.
    constexpr std::int64_t reach = 20000;
    const std::int64_t centres[] = {
        3 + reach,
        std::int64_t{1} << 24,
        std::int64_t{4091} * 4093,
        std::int64_t{4093} * 4093,
        std::int64_t{46309} * 46327,
        std::int64_t{46327} * 46337,
        std::int64_t{46337} * 46337,
        largest - reach,
    };
    for (const auto centre : centres) {
        const auto from = centre - reach;
        const auto limit = centre + reach;
        const auto prime = sieve_window(from, limit - 1);
        std::vector<std::int32_t> expected;
        for (auto n = from; n < limit; ++n) {
            if (prime[n - from]) {
                expected.push_back(static_cast<std::int32_t>(n));
            }
        }
        std::vector<std::int32_t> primes;
        list_primes_on(GetParam(), static_cast<std::int32_t>(from),
                       static_cast<std::int32_t>(limit), [&](std::int32_t p) {
                           primes.push_back(p);
                           return true;
                       });
        EXPECT_EQ(primes, expected) << "from " << from << " to " << limit;
    }
}

TEST_P(ListPrimes, StopsAtOnceWhenTheReportActionSaysSo)
{
    std::vector<std::int32_t> primes;
    list_primes_on(GetParam(), 3, 100, [&](std::int32_t prime) {
        primes.push_back(prime);
        return primes.size() < 4;
    });
    EXPECT_EQ(primes, (std::vector<std::int32_t>{3, 5, 7, 11}));
}

TEST_P(IsPrime, DecidesCandidatesAtTheEdgesOfTheDivisorBound)
{
    struct candidate {
        std::int32_t value;
        bool prime;
    };
    const candidate cases[] = {
        {2, true},
        {3, true},
        {4, false},
        {9, false},
        {25, false},
        {49, false},
        // The square of the largest prime whose square fits in 32 bits: its only
        // divisor is the last one tried.
        {46337 * 46337, false},
        {2147483629, true},
        {2147483646, false},
        {std::numeric_limits<std::int32_t>::max(), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_prime_on(GetParam(), c.value), c.prime) << c.value;
    }
}

TEST_P(IsPrime, FindsEverySmallestFactorOfTheLargestCandidates)
{
    // Each candidate is a prime p times a cofactor whose own prime factors are all p or
    // more, so p is the divisor that decides: for every p below 1200, past the first
    // tables of is_prime_on (1024 divisors), and for the primes next to the square root of
    // 2^31. The cofactors are the largest such, up to 2000 below the largest that keeps
    // the candidate in 32 bits, so that the residues are the largest.
    const auto prime = sieve(46341 + 1);
    std::vector<std::int64_t> smallest_factors;
    for (std::int64_t p = 2; p <= 46341; ++p) {
        if (prime[p] && (p < 1200 || p >= 46000)) {
            smallest_factors.push_back(p);
        }
    }
    for (const auto p : smallest_factors) {
        const auto high = largest / p;
        const auto low = std::max(p, high - 2000);
        std::vector<bool> factor_below_p(high - low + 1, false);
        for (std::int64_t r = 2; r < p; ++r) {
            if (prime[r]) {
                for (auto multiple = (low + r - 1) / r * r; multiple <= high;
                     multiple += r) {
                    factor_below_p[multiple - low] = true;
                }
            }
        }
        for (auto cofactor = low; cofactor <= high; ++cofactor) {
            if (!factor_below_p[cofactor - low]) {
                ASSERT_FALSE(
                    is_prime_on(GetParam(), static_cast<std::int32_t>(p * cofactor)))
                    << p << " * " << cofactor;
            }
        }
    }
}

TEST_P(LaneTest, DividesExactlyAtTheEdgesOfSixteenBits)
{
    // The lane test of a divisor d on x, the residue of a candidate, for every x of a
    // stretch up to 2^14 long ending at the edge: x = 0, d - 1 and d, the powers of two,
    // the multiples of d next to 2^16, and x = 2^16 - 1; for the divisors next to powers of
    // two, next to the square root of 2^31, and the largest in any table. Once in its
    // scalar form, and once on the unit, through a block of candidates made up for it: its
    // first divisor d (and the last that counts), and its residues such that candidate
    // start + offset has x = residue + offset.
    constexpr std::uint32_t largest_divisor = 46340 + table_padding;
    const std::uint32_t divisors[] = {2,
                                      3,
                                      4,
                                      5,
                                      7,
                                      127,
                                      128,
                                      129,
                                      255,
                                      256,
                                      257,
                                      1023,
                                      1024,
                                      1025,
                                      4095,
                                      4096,
                                      4097,
                                      16383,
                                      16384,
                                      16385,
                                      32767,
                                      32768,
                                      32769,
                                      46337,
                                      46340,
                                      46341,
                                      largest_divisor - 1,
                                      largest_divisor};
    const auto search = block_search_on(GetParam());
    for (const auto d : divisors) {
        const std::uint32_t top = 0xffff / d * d;
        const std::uint32_t edges[] = {0,       d - 1,   d,       d + 1, 1 << 14,
                                       1 << 15, top - d, top - 1, top,   0xffff};
        std::uint16_t multipliers[table_padding];
        for (std::uint32_t i = 0; i < table_padding; ++i) {
            multipliers[i] = lane_multiplier(d + i);
        }
        for (const auto edge : edges) {
            const auto last_offset = std::min(edge, block_size - 1);
            const std::vector<std::uint16_t> residues(
                table_padding, static_cast<std::uint16_t>(edge - last_offset));
            std::vector<std::uint32_t> expected;
            for (std::uint32_t offset = 0; offset <= last_offset; ++offset) {
                const auto x = static_cast<std::uint16_t>(edge - last_offset + offset);
                ASSERT_EQ(lane_divides(x, static_cast<std::uint16_t>(d), multipliers[0]),
                          x % d == 0)
                    << "d = " << d << ", x = " << x;
                if (x % d != 0) {
                    expected.push_back(offset);
                }
            }
            // Any candidates will do whose square root the block may give as at least d.
            constexpr std::uint32_t start = largest - block_size;
            std::vector<std::uint32_t> not_divided;
            auto report = [](void* offsets, std::int32_t candidate) {
                static_cast<std::vector<std::uint32_t>*>(offsets)->push_back(
                    static_cast<std::uint32_t>(candidate) - start);
                return true;
            };
            const candidate_block block{
                start,       last_offset + 1, 0xfffe, d,           d,
                multipliers, residues.data(), report, &not_divided};
            search(block);
            EXPECT_EQ(not_divided, expected) << "d = " << d << ", x up to " << edge;
        }
    }
}

TEST(VectorUnits, TheSearchDividesOnTheWidestUnitThatTheProcessorHas)
{
    // Each unit with the processor features that it needs, for the reader and for
    // emulated_processors_test.py, which compares them with the emulated processor's.
    std::string had;
    std::string lacked;
    auto widest = all_vector_units[0];
    for (const auto unit : all_vector_units) {
        const auto named =
            std::string(" ") + name_of(unit) + " (" + features_of(unit) + ")";
        if (processor_has(unit)) {
            widest = unit;
            had += named;
        } else {
            lacked += named;
        }
    }
    std::cout << "This processor has:" << had
              << "\nIt lacks:" << (lacked.empty() ? " none" : lacked) << '\n';
    EXPECT_TRUE(processor_has(all_vector_units[0]));
    EXPECT_EQ(name_of(widest_vector_unit()), std::string(name_of(widest)));
}

} // namespace
