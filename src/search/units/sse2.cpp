// The search on SSE2, the baseline of every x86-64 processor and of the 32-bit target: 8
// lanes of 16 bits, eight vectors a record. This file alone is compiled for that unit;
// see unit_definition.hpp.
#include <immintrin.h>

#define PRIME_SEARCH_UNIT_FEATURES "sse2"
// The lane test's instructions: pmullw, pcmpgtw.
#include "unit_definition.hpp"

namespace {

struct sse2_lanes {
    static constexpr std::uint32_t lanes = 8;
    using vector [[gnu::vector_size(16)]] = std::uint16_t;
    // All ones in each 16-bit lane where the comparison holds.
    using found_lanes = __m128i;

    [[gnu::always_inline]] static found_lanes below(vector a, vector b)
    {
        return _mm_cmplt_epi16(reinterpret_cast<__m128i>(a), reinterpret_cast<__m128i>(b));
    }
    [[gnu::always_inline]] static vector broadcast(const std::uint16_t (&eight)[8])
    {
        return load_lanes<vector>(eight);
    }
    [[gnu::always_inline]] static bool any(found_lanes found)
    {
        return _mm_movemask_epi8(found) != 0;
    }
    // The mask has two bits, one per byte, for each lane.
    [[gnu::always_inline]] static std::uint32_t lowest_lane(found_lanes found)
    {
        return static_cast<std::uint32_t>(__builtin_ctz(_mm_movemask_epi8(found))) / 2;
    }
};

} // namespace

PRIME_SEARCH_UNIT(sse2, "SSE2", sse2_lanes)
