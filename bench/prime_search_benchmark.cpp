// The search alone: list_primes with a report action that only counts, over limits
// from 10^3 to 10^7, with the growth fitted to n^1.5 / log n, the cost of trial division
// up to the square root.
#include "prime_search.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>

namespace {

// The primes from 3 up to one below each limit.
const std::map<std::int64_t, std::int64_t> known_counts = {
    {1000, 167}, {10000, 1228}, {100000, 9591}, {1000000, 78497}, {10000000, 664578},
};

void list_primes_counting(benchmark::State& state)
{
    const auto limit = static_cast<std::int32_t>(state.range(0));
    std::int64_t count = 0;
    for (auto _ : state) {
        count = 0;
        list_primes(limit, [&](std::int32_t) {
            ++count;
            return true;
        });
        benchmark::DoNotOptimize(count);
    }
    if (count != known_counts.at(limit)) {
        state.SkipWithError("wrong count of primes");
    }
    state.counters["primes"] = static_cast<double>(count);
    state.SetComplexityN(limit);
}

BENCHMARK(list_primes_counting)
    ->RangeMultiplier(10)
    ->Range(1000, 10000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity([](benchmark::IterationCount n) {
        const auto limit = static_cast<double>(n);
        return std::pow(limit, 1.5) / std::log(limit);
    });

} // namespace

BENCHMARK_MAIN();
