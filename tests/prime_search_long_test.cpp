// The search to the program's largest limit, 2^31 - 1, as the program runs it: long, so
// CTest labels it and only the release build's tests run it.
#include "prime_search.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

TEST(LargestLimit, ListsEveryPrimeBelowIt)
{
    // Known counts of the primes below 10^9 and below 2^31 - 1, which is itself prime: 2 is
    // among them, and the search does not list it.
    constexpr std::int32_t largest_limit = std::numeric_limits<std::int32_t>::max();
    std::int64_t count = 0;
    std::int64_t below_a_billion = 0;
    std::int32_t first = 0;
    std::int32_t last = 0;
    std::int64_t out_of_order = 0;
    list_primes(largest_limit, [&](std::int32_t prime) {
        if (count == 0) {
            first = prime;
        }
        out_of_order += prime <= last ? 1 : 0;
        below_a_billion += prime < 1000000000 ? 1 : 0;
        last = prime;
        ++count;
        return true;
    });
    EXPECT_EQ(count, 105097565 - 2);
    EXPECT_EQ(below_a_billion, 50847534 - 1);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 2147483629);
    EXPECT_EQ(out_of_order, 0);
}

} // namespace
