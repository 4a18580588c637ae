// The search of a prime at the top: the 10^5 candidates below the largest limit, 2^31 - 1,
// where each prime takes every divisor up to 46,340, on every vector unit that this
// processor has. Built for every platform, the 32-bit Windows program included, without
// Google Benchmark, so that the Windows programs can be measured under wine against the
// Linux program. Prints, per unit, the median of several runs taken in turns, in
// microseconds per prime, with the count of primes checked against a known value. The time
// is the process's CPU time, user and system, over a quarter of a second of searches, so
// that the clock's resolution does not count.
#include "vector_units.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#ifdef _WIN32
#include <windows.h>
#endif
#include <vector>

namespace {

constexpr std::int32_t largest_limit = 2147483647;
constexpr std::int32_t candidates = 100000;
// The primes among them, as a sieve counts them.
constexpr std::int64_t primes_at_the_top = 4663;
constexpr int runs = 7;
// Long enough for the clock, which counts in steps of 10 ms under wine.
constexpr double seconds_a_run = 0.25;

#ifdef _WIN32
// std::clock counts the time passed on Windows, not the CPU time.
double cpu_seconds()
{
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) * 1e-7;
}
#else
double cpu_seconds()
{
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}
#endif

// The seconds of one search, from as many as take seconds_a_run; count gets the primes of
// the last.
double seconds_of_one_search(vector_unit unit, std::int64_t& count)
{
    const auto started = cpu_seconds();
    int searches = 0;
    double seconds = 0;
    do {
        count = 0;
        list_primes_on(unit, largest_limit - candidates, largest_limit, [&](std::int32_t) {
            ++count;
            return true;
        });
        ++searches;
        seconds = cpu_seconds() - started;
    } while (seconds < seconds_a_run);
    return seconds / searches;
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
