#include "prime_search.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

std::vector<std::int32_t> reported_primes(std::int32_t limit)
{
    std::vector<std::int32_t> primes;
    list_primes(limit, [&](std::int32_t prime) {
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

TEST(ListPrimes, ReportsCountFirstAndLastForKnownLimits)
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
        const auto primes = reported_primes(c.limit);
        ASSERT_EQ(primes.size(), c.count);
        if (c.count > 0) {
            EXPECT_EQ(primes.front(), c.first);
            EXPECT_EQ(primes.back(), c.last);
        }
    }
    EXPECT_EQ(reported_primes(30),
              (std::vector<std::int32_t>{3, 5, 7, 11, 13, 17, 19, 23, 29}));
}

TEST(ListPrimes, AgreesWithASieveForEveryLimitUpTo3000)
{
    constexpr int largest_limit = 3000;
    const auto prime = sieve(largest_limit);
    std::vector<std::int32_t> expected;
    for (std::int32_t limit = 0; limit <= largest_limit; ++limit) {
        ASSERT_EQ(reported_primes(limit), expected) << "limit " << limit;
        if (limit >= 3 && limit < largest_limit && prime[limit]) {
            expected.push_back(limit);
        }
    }
}

TEST(ListPrimes, StopsAtOnceWhenTheReportActionSaysSo)
{
    std::vector<std::int32_t> primes;
    list_primes(100, [&](std::int32_t prime) {
        primes.push_back(prime);
        return primes.size() < 4;
    });
    EXPECT_EQ(primes, (std::vector<std::int32_t>{3, 5, 7, 11}));
}

TEST(IsPrime, DecidesCandidatesAtTheEdgesOfTheDivisorBound)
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
        EXPECT_EQ(is_prime(c.value), c.prime) << c.value;
    }
}

TEST(IsPrime, AgreesWithASieveWhereTheQuotientIsLeastExact)
{
    // The quotient is taken in single precision below 2^24 and in double precision
    // above; the largest candidates and the squares of the largest primes below each
    // type's limit leave the rounding the least room.
    constexpr std::int64_t largest = std::numeric_limits<std::int32_t>::max();
    const std::int64_t centres[] = {
        std::int64_t{1} << 24,
        4091 * 4093,
        4093 * 4093,
        4099 * 4099,
        std::int64_t{46327} * 46337,
        std::int64_t{46337} * 46337,
        largest,
    };
    constexpr std::int64_t reach = 1000;
    for (const auto centre : centres) {
        const auto low = centre - reach;
        const auto high = std::min(centre + reach, largest);
        const auto prime = sieve_window(low, high);
        for (auto n = low; n <= high; ++n) {
            ASSERT_EQ(is_prime(static_cast<std::int32_t>(n)), prime[n - low]) << n;
        }
    }
}

} // namespace
