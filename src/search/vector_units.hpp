// The search's vector units, for the search itself (prime_search.cpp), its tests and its
// benchmark; the program needs prime_search.hpp alone.
#pragma once

#include "block.hpp"
#include "prime_search.hpp"

#include <cstdint>

// The vector units that the search can divide on, narrowest first (PRIME_SEARCH_UNITS).
#define PRIME_SEARCH_ENUMERATOR(id) id,
enum class vector_unit { PRIME_SEARCH_UNITS(PRIME_SEARCH_ENUMERATOR) };
#undef PRIME_SEARCH_ENUMERATOR
#define PRIME_SEARCH_ENUMERATOR(id) vector_unit::id,
inline constexpr vector_unit all_vector_units[] = {
    PRIME_SEARCH_UNITS(PRIME_SEARCH_ENUMERATOR)};
#undef PRIME_SEARCH_ENUMERATOR

#if defined(__x86_64__) || defined(__i386__)
// The processor features that a unit can need.
enum class processor_feature { sse2, avx2, avx512f, avx512bw };
inline constexpr processor_feature all_processor_features[] = {
    processor_feature::sse2, processor_feature::avx2, processor_feature::avx512f,
    processor_feature::avx512bw};

// What the processor reports of its features, as far as the search asks: the words of
// CPUID's leaves 1 and 7 that hold them, and the register states that the operating system
// keeps (XCR0's low half; none where the processor has no XGETBV for the system to say).
struct processor_report {
    std::uint32_t leaf1_ecx = 0;
    std::uint32_t leaf1_edx = 0;
    std::uint32_t leaf7_ebx = 0;
    std::uint32_t kept_states = 0;
};

// This processor's report.
processor_report this_processor_s_report();

// Whether a processor with the report has the feature and its registers kept.
bool reports(const processor_report& report, processor_feature feature);

// The feature's name, as GCC and Linux's /proc/cpuinfo name it.
const char* name_of(processor_feature feature);
#else
enum class processor_feature {};
#endif

// The unit's usual name: "SSE2", "AVX2", "AVX512", "NEON" or "generic".
const char* name_of(vector_unit unit);

// Whether this processor has the feature and the operating system keeps its registers.
bool this_processor_has(processor_feature feature);

// Whether a processor with the given features has every feature that the unit needs.
bool processor_has(vector_unit unit, bool (*has)(processor_feature) = this_processor_has);

// The widest unit that a processor with the given features has: the one the search
// divides on.
vector_unit widest_vector_unit(bool (*has)(processor_feature) = this_processor_has);

// Reports every prime p with from <= p < limit in ascending order, each as soon as it is
// found, on the given unit, which the processor must have; stops early when the report
// returns false. 2 is never reported: a from below 3 counts as 3.
void list_primes_on(vector_unit unit, std::int32_t from, std::int32_t limit,
                    prime_report report);

// The unit's function above.
block_search block_search_on(vector_unit unit);
