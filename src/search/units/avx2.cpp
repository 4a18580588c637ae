// The search on AVX2: 16 lanes of 16 bits, four vectors a record. This file alone is
// compiled for that unit; see unit_definition.hpp.
#include <immintrin.h>

#define PRIME_SEARCH_UNIT_FEATURES "avx2"
// The lane test's instructions: vpmullw, vpcmpgtw.
#include "unit_definition.hpp"

namespace {

struct avx2_lanes {
    static constexpr std::uint32_t lanes = 16;
    using vector [[gnu::vector_size(32)]] = std::uint16_t;
    // All ones in each 16-bit lane where the comparison holds.
    using found_lanes = __m256i;

    [[gnu::always_inline]] static found_lanes below(vector a, vector b)
    {
        return _mm256_cmpgt_epi16(reinterpret_cast<__m256i>(b),
                                  reinterpret_cast<__m256i>(a));
    }
    [[gnu::always_inline]] static vector broadcast(const std::uint16_t (&eight)[8])
    {
        return reinterpret_cast<vector>(_mm256_broadcastsi128_si256(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(eight))));
    }
    [[gnu::always_inline]] static bool any(found_lanes found)
    {
        return _mm256_movemask_epi8(found) != 0;
    }
    // The mask has two bits, one per byte, for each lane.
    [[gnu::always_inline]] static std::uint32_t lowest_lane(found_lanes found)
    {
        return static_cast<std::uint32_t>(
                   __builtin_ctz(static_cast<unsigned>(_mm256_movemask_epi8(found)))) /
               2;
    }
};

} // namespace

PRIME_SEARCH_UNIT(avx2, "AVX2", avx2_lanes)
