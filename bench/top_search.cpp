// The search of a prime at the top: the 10^5 candidates below the largest limit, 2^31 - 1,
// where each prime takes every divisor up to 46,340, on every vector unit that this
// processor has. Built for every platform, the 32-bit Windows program included, without
// Google Benchmark, so that the Windows programs can be measured under wine against the
// Linux program. Prints, per unit, the median of several runs taken in turns, in
// microseconds per prime, with the count of primes checked against a known value. The time
// is std::clock's: the process's CPU time on Linux, the time passed on Windows.
#include "prime_search_units.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr std::int32_t largest_limit = 2147483647;
constexpr std::int32_t candidates = 100000;
// The primes among them, as a sieve counts them.
constexpr std::int64_t primes_at_the_top = 4663;
constexpr int runs = 21;

double seconds_of_one_search(vector_unit unit, std::int64_t& count)
{
    const auto started = std::clock();
    count = 0;
    list_primes_on(unit, largest_limit - candidates, largest_limit, [&](std::int32_t) {
        ++count;
        return true;
    });
    return static_cast<double>(std::clock() - started) / CLOCKS_PER_SEC;
}

} // namespace

int main()
{
    std::vector<vector_unit> units;
    for (const auto unit : all_vector_units) {
        if (processor_has(unit)) {
            units.push_back(unit);
        }
    }
    std::vector<std::vector<double>> seconds(units.size());
    for (int run = 0; run < runs; ++run) {
        for (std::size_t u = 0; u < units.size(); ++u) {
            std::int64_t count = 0;
            seconds[u].push_back(seconds_of_one_search(units[u], count));
            if (count != primes_at_the_top) {
                std::fprintf(stderr, "%s: %lld primes, not %lld\n", name_of(units[u]),
                             static_cast<long long>(count),
                             static_cast<long long>(primes_at_the_top));
                return 1;
            }
        }
    }
    for (std::size_t u = 0; u < units.size(); ++u) {
        auto& times = seconds[u];
        std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
        std::printf("%s %.4f us a prime\n", name_of(units[u]),
                    times[runs / 2] * 1e6 / primes_at_the_top);
    }
    return 0;
}
