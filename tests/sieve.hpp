// The oracle of the search's tests and benchmarks, independent of the search: the sieve of
// Eratosthenes over a window of numbers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

// The primes p with from <= p < limit, in ascending order, for any window up to 2^31 - 1.
// Each number from 2 up to the square root of the window's top strikes its multiples from
// its square on: a composite's multiples are a prime's too, so striking them again changes
// nothing, and no prime is struck, as each multiple struck has a factor below itself.
inline std::vector<std::int32_t> sieved_primes(std::int64_t from, std::int64_t limit)
{
    from = std::max(from, std::int64_t{2});
    if (limit <= from) {
        return {};
    }
    std::vector<bool> prime(static_cast<std::size_t>(limit - from), true);
    for (std::int64_t p = 2; p * p < limit; ++p) {
        for (auto multiple = std::max(p * p, (from + p - 1) / p * p); multiple < limit;
             multiple += p) {
            prime[static_cast<std::size_t>(multiple - from)] = false;
        }
    }
    std::vector<std::int32_t> primes;
    for (auto n = from; n < limit; ++n) {
        if (prime[static_cast<std::size_t>(n - from)]) {
            primes.push_back(static_cast<std::int32_t>(n));
        }
    }
    return primes;
}
