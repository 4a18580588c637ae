// The search alone. list_primes, on the vector unit that the program chooses, with a
// found-prime callback that only counts, over limits from 10^3 to 10^7, with the growth
// fitted to n^1.5 / log n, the cost of trial division up to the square root. Then, on every
// vector unit that this processor has, the search (list_primes_on) against the reference
// that tries the same divisors one candidate at a time with the integer remainder, as a
// search without vectors would. Each over three ranges: the search to 10^7; the 10^5
// candidates below the largest limit, 2^31 - 1, where each prime takes 46340 divisors; and
// 32 slices of 20,000 candidates spread evenly over the whole range from 3 to 2^31 - 1,
// from which run_benchmarks.py estimates a search of the whole range. The counts of the
// limits are checked against known ones, those of the ranges against the sieve of the
// unit tests (tests/sieve.hpp).
#include "sieve.hpp"
#include "vector_units.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

// The primes from 3 up to one below each limit.
const std::map<std::int64_t, std::int64_t> known_counts = {
    {1000, 167}, {10000, 1228}, {100000, 9591}, {1000000, 78497}, {10000000, 664578},
};

constexpr std::int64_t largest_limit = 2147483647;

// Candidates from first to last, inclusive.
struct candidates {
    std::int64_t first;
    std::int64_t last;
};

struct candidate_ranges {
    std::string name;
    std::vector<candidates> slices;
};

const std::vector<candidate_ranges>& ranges()
{
    static const auto all = [] {
        constexpr std::int64_t top = 100000;
        constexpr std::int64_t slice_count = 32;
        constexpr std::int64_t slice = 20000;
        candidate_ranges spread{"whole range in 32 slices", {}};
        const auto gap = (largest_limit - 3 - slice) / (slice_count - 1);
        for (std::int64_t i = 0; i < slice_count; ++i) {
            spread.slices.push_back({3 + i * gap, 3 + i * gap + slice - 1});
        }
        return std::vector<candidate_ranges>{
            {"search to 10^7", {{3, 10000000 - 1}}},
            {"10^5 candidates below 2^31", {{largest_limit - top, largest_limit - 1}}},
            spread,
        };
    }();
    return all;
}

std::int64_t primes_in(const candidate_ranges& range)
{
    std::int64_t count = 0;
    for (const auto& slice : range.slices) {
        count +=
            static_cast<std::int64_t>(sieved_primes(slice.first, slice.last + 1).size());
    }
    return count;
}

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

// The reference without vectors: the same divisors, each tried with the integer remainder.
bool is_prime_by_remainder(std::int32_t candidate)
{
    for (std::int32_t divisor = 2;; ++divisor) {
        if (candidate / divisor < divisor) {
            return true;
        }
        if (candidate % divisor == 0) {
            return false;
        }
    }
}

// Counts the primes among the candidates, one candidate at a time.
template <typename prime_test>
std::int64_t count_each(const candidates& slice, prime_test is_prime_candidate)
{
    std::int64_t count = 0;
    for (auto candidate = slice.first; candidate <= slice.last; ++candidate) {
        count += is_prime_candidate(static_cast<std::int32_t>(candidate)) ? 1 : 0;
    }
    return count;
}

std::int64_t count_listed(vector_unit unit, const candidates& slice)
{
    std::int64_t count = 0;
    list_primes_on(unit, static_cast<std::int32_t>(slice.first),
                   static_cast<std::int32_t>(slice.last + 1), [&](std::int32_t) {
                       ++count;
                       return true;
                   });
    return count;
}

template <typename counter>
void register_ranges(const std::string& name, counter count_slice)
{
    for (const auto& range : ranges()) {
        const auto known = primes_in(range);
        benchmark::RegisterBenchmark((range.name + "/" + name).c_str(),
                                     [=, &range](benchmark::State& state) {
                                         std::int64_t count = 0;
                                         for (auto _ : state) {
                                             count = 0;
                                             for (const auto& slice : range.slices) {
                                                 count += count_slice(slice);
                                             }
                                             benchmark::DoNotOptimize(count);
                                         }
                                         if (count != known) {
                                             state.SkipWithError("wrong count of primes");
                                         }
                                     })
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    register_ranges("integer remainder", [](const candidates& slice) {
        return count_each(slice, is_prime_by_remainder);
    });
    std::string measured;
    std::string lacked;
    for (const auto unit : all_vector_units) {
        if (processor_has(unit)) {
            measured += std::string(measured.empty() ? "" : " ") + name_of(unit);
            register_ranges(name_of(unit), [unit](const candidates& slice) {
                return count_listed(unit, slice);
            });
        } else {
            lacked += std::string(lacked.empty() ? "" : " ") + name_of(unit);
        }
    }
    benchmark::AddCustomContext("vector unit of the program",
                                name_of(widest_vector_unit()));
    benchmark::AddCustomContext("vector units measured", measured);
    benchmark::AddCustomContext("vector units lacking", lacked.empty() ? "none" : lacked);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
