// What a vector unit's file (sse2.cpp, avx2.cpp, ... in this folder) states of
// its unit, once and next to its lanes, and what this header makes of it. The file
//
//   - includes its intrinsics, if any, first;
//   - defines PRIME_SEARCH_UNIT_FEATURES, the processor features of its instructions as GCC
//     names them, separated by commas ("avx512f,avx512bw"), where it needs any: this header
//     compiles the rest of the file for them, as a compiler flag would, and the search
//     chooses the unit only on a processor that has them all;
//   - names in a comment "The lane test's instructions: ..." the multiply and the signed
//     comparison that the check of the objects (tests/check_vector_units.py) must find;
//   - includes this header, defines its lanes, and ends with
//     PRIME_SEARCH_UNIT(id, "Name", lanes), which defines the unit's search and its entry
//     in the table of units, id_unit, the object's one external symbol.
//
// The unit's id, its file's name, goes in CMake's list of units
// (src/search/CMakeLists.txt), which writes PRIME_SEARCH_UNITS from it; nothing else names
// it.
#pragma once

#include "block.hpp"

#define PRIME_SEARCH_PRAGMA(text) _Pragma(#text)

#ifdef PRIME_SEARCH_UNIT_FEATURES
#if defined(__clang__)
#define PRIME_SEARCH_UNIT_TARGET(features)                                                 \
    PRIME_SEARCH_PRAGMA(                                                                   \
        clang attribute push(__attribute__((target(features))), apply_to = function))
#define PRIME_SEARCH_UNIT_TARGET_END PRIME_SEARCH_PRAGMA(clang attribute pop)
#else
#define PRIME_SEARCH_UNIT_TARGET(features) PRIME_SEARCH_PRAGMA(GCC target(features))
#define PRIME_SEARCH_UNIT_TARGET_END
#endif
PRIME_SEARCH_UNIT_TARGET(PRIME_SEARCH_UNIT_FEATURES)
#else
#define PRIME_SEARCH_UNIT_FEATURES ""
#define PRIME_SEARCH_UNIT_TARGET_END
#endif

#include "kernel.hpp"

#define PRIME_SEARCH_UNIT(id, name, lanes)                                                 \
    namespace {                                                                            \
    bool search_block_on_this_unit(const candidate_block& block)                           \
    {                                                                                      \
        return search_block<lanes>(block);                                                 \
    }                                                                                      \
    }                                                                                      \
    PRIME_SEARCH_UNIT_TARGET_END                                                           \
    extern const vector_unit_entry id##_unit = {name, PRIME_SEARCH_UNIT_FEATURES,          \
                                                search_block_on_this_unit};
