#include "prime_search.hpp"

#include "prime_search_units.hpp"

// Trial division by every divisor from 2 up to the candidate's square root, a vector of
// consecutive divisors at a time, on the widest vector unit that the processor has. The
// quotients are taken in single precision, which the processor divides the fastest, and
// checked exactly (prime_search_kernel.hpp says why that is exact).

namespace {

using prime_test = bool (*)(std::int32_t candidate);

prime_test prime_test_on(vector_unit unit)
{
    switch (unit) {
    case vector_unit::avx512:
        return is_prime_avx512;
    case vector_unit::avx2:
        return is_prime_avx2;
    case vector_unit::sse2:
        break;
    }
    return is_prime_sse2;
}

} // namespace

const char* name_of(vector_unit unit)
{
    switch (unit) {
    case vector_unit::avx512:
        return "AVX-512";
    case vector_unit::avx2:
        return "AVX2";
    case vector_unit::sse2:
        break;
    }
    return "SSE2";
}

// GCC's processor check counts AVX2 and AVX-512 only where the operating system has
// enabled their registers (XCR0, read with XGETBV), not merely where the processor has
// them.
bool processor_has(vector_unit unit)
{
    __builtin_cpu_init();
    switch (unit) {
    case vector_unit::avx512:
        return __builtin_cpu_supports("avx512f");
    case vector_unit::avx2:
        return __builtin_cpu_supports("avx2");
    case vector_unit::sse2:
        break;
    }
    return __builtin_cpu_supports("sse2");
}

vector_unit widest_vector_unit()
{
    for (const auto unit : {vector_unit::avx512, vector_unit::avx2}) {
        if (processor_has(unit)) {
            return unit;
        }
    }
    return vector_unit::sse2;
}

bool is_prime_on(vector_unit unit, std::int32_t candidate)
{
    return prime_test_on(unit)(candidate);
}

void list_primes(std::int32_t limit, const report_action& report)
{
    list_primes_on(widest_vector_unit(), limit, report);
}

void list_primes_on(vector_unit unit, std::int32_t limit, const report_action& report)
{
    const auto test = prime_test_on(unit);
    for (std::int32_t candidate = 3; candidate < limit; ++candidate) {
        if (test(candidate) && !report(candidate)) {
            return;
        }
    }
}
