// The search's work on one block of candidates, and the vector units that do it, each
// compiled for that unit alone.
#pragma once

#include "divisor_tables.hpp"
#include "function_ref.hpp"
#include "unit_list.hpp"

#include <cstdint>

// The candidates start up to start + count - 1 (count at most block_size), to be decided
// by the wheel's primes and the divisors of the tables up to each candidate's square root.
struct candidate_block {
    std::uint32_t start = 0;
    std::uint32_t count = 0;
    // The square root of start, rounded down.
    std::uint32_t root = 0;
    // The residues of start modulo the tables' divisors, as far as the block needs: up to
    // the record of the divisor past the last candidate's square root.
    const divisor_record* records = nullptr;
    const divisor_tables* tables = nullptr;
    // Called with each candidate that no divisor up to its square root divides, in
    // ascending order; returns whether to go on.
    function_ref<bool(std::int32_t candidate)> found;
};

// Returns false when the block's found returned false, to stop the search.
using block_search = bool (*)(const candidate_block& block);

// A vector unit as its own file states it (units/unit_definition.hpp): its usual name, the
// processor features that its instructions need, as GCC names them, separated by commas,
// and its search, compiled for those features alone: call it only on a processor that has
// them.
struct vector_unit_entry {
    const char* name;
    const char* features;
    block_search search;
};

// Each unit's entry, defined in its own file.
#define PRIME_SEARCH_UNIT_DECLARATION(id) extern const vector_unit_entry id##_unit;
PRIME_SEARCH_UNITS(PRIME_SEARCH_UNIT_DECLARATION)
#undef PRIME_SEARCH_UNIT_DECLARATION
