// The search alone. list_primes, on the vector unit that the program chooses, with a
// report action that only counts, over limits from 10^3 to 10^7, with the growth fitted
// to n^1.5 / log n, the cost of trial division up to the square root. Then, on every
// vector unit that this processor has, and with the integer remainder, the divisor test
// that a search would use without vectors: the search to 10^7, and the 10^5 largest
// candidates below 2^31, where the quotients are the largest and each prime takes 46340
// divisors.
#include "prime_search.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>

namespace {

// The primes from 3 up to one below each limit.
const std::map<std::int64_t, std::int64_t> known_counts = {
    {1000, 167}, {10000, 1228}, {100000, 9591}, {1000000, 78497}, {10000000, 664578},
};

constexpr std::int32_t largest = 2147483647;
constexpr std::int32_t top_candidates = 100000;
// The primes among the candidates from 2^31 - 10^5 to 2^31 - 1.
constexpr std::int64_t primes_at_the_top = 4664;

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

// The reference: the same divisors, each tried with the integer remainder.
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

template <typename prime_test>
void count_primes(benchmark::State& state, std::int32_t first, std::int32_t last,
                  std::int64_t known_count, prime_test is_prime_candidate)
{
    std::int64_t count = 0;
    for (auto _ : state) {
        count = 0;
        for (auto candidate = first;; ++candidate) {
            count += is_prime_candidate(candidate) ? 1 : 0;
            if (candidate == last) {
                break;
            }
        }
        benchmark::DoNotOptimize(count);
    }
    if (count != known_count) {
        state.SkipWithError("wrong count of primes");
    }
}

template <typename prime_test>
void register_searches(const std::string& name, prime_test is_prime_candidate)
{
    benchmark::RegisterBenchmark(("search to 10^7/" + name).c_str(), [=](benchmark::State&
                                                                             state) {
        count_primes(state, 3, 10000000 - 1, known_counts.at(10000000), is_prime_candidate);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("10^5 candidates below 2^31/" + name).c_str(),
                                 [=](benchmark::State& state) {
                                     count_primes(state, largest - top_candidates + 1,
                                                  largest, primes_at_the_top,
                                                  is_prime_candidate);
                                 })
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    register_searches("integer remainder", is_prime_by_remainder);
    std::string lacked;
    for (const auto unit : all_vector_units) {
        if (processor_has(unit)) {
            register_searches(name_of(unit), [unit](std::int32_t candidate) {
                return is_prime_on(unit, candidate);
            });
        } else {
            lacked += std::string(lacked.empty() ? "" : " ") + name_of(unit);
        }
    }
    benchmark::AddCustomContext("vector unit of the program",
                                name_of(widest_vector_unit()));
    benchmark::AddCustomContext("vector units lacking", lacked.empty() ? "none" : lacked);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
