// The search's vector units, for the search itself (prime_search.cpp), its tests and its
// benchmark; the program needs prime_search.hpp alone.
#pragma once

#include "block.hpp"
#include "prime_search.hpp"
#include "processor_features.hpp"

#include <cstdint>

// The vector units that the search can divide on, narrowest first (PRIME_SEARCH_UNITS).
#define PRIME_SEARCH_ENUMERATOR(id) id,
enum class vector_unit { PRIME_SEARCH_UNITS(PRIME_SEARCH_ENUMERATOR) };
#undef PRIME_SEARCH_ENUMERATOR
#define PRIME_SEARCH_ENUMERATOR(id) vector_unit::id,
inline constexpr vector_unit all_vector_units[] = {
    PRIME_SEARCH_UNITS(PRIME_SEARCH_ENUMERATOR)};
#undef PRIME_SEARCH_ENUMERATOR

// The unit's usual name: "SSE2", "AVX2", "AVX512", "NEON" or "generic".
const char* name_of(vector_unit unit);

// Whether a processor with the given features has every feature that the unit needs.
bool processor_has(vector_unit unit, bool (*has)(processor_feature) = this_processor_has);

// The widest unit that a processor with the given features has: the one the search
// divides on.
vector_unit widest_vector_unit(bool (*has)(processor_feature) = this_processor_has);

// Calls found with every prime p with from <= p < limit in ascending order, each as soon
// as it is found, on the given unit, which the processor must have; stops early when found
// returns false. 2 is never found: a from below 3 counts as 3.
void list_primes_on(vector_unit unit, std::int32_t from, std::int32_t limit,
                    found_prime found);

// The unit's search of one block, as list_primes_on runs it on each block: for the tests,
// which give it blocks of their own making.
block_search block_search_on(vector_unit unit);
