// The search on AVX2: 16 lanes of 16 bits, two vectors a step. This file alone is
// compiled for that unit; see prime_search_kernel.hpp.
#include "prime_search_kernel.hpp"
#include "prime_search_units.hpp"

#include <immintrin.h>

namespace {

struct avx2_lanes {
    static constexpr std::uint32_t lanes = 16;
    static constexpr std::uint32_t vectors_per_step = 2;
    using vector [[gnu::vector_size(32)]] = std::uint16_t;
    // All ones in each 16-bit lane where the comparison holds.
    using equal_lanes = __m256i;

    [[gnu::always_inline]] static vector multiply_high(vector a, vector b)
    {
        return reinterpret_cast<vector>(
            _mm256_mulhi_epu16(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(b)));
    }
    [[gnu::always_inline]] static equal_lanes equal(vector a, vector b)
    {
        return reinterpret_cast<__m256i>(a == b);
    }
    [[gnu::always_inline]] static bool any(equal_lanes found)
    {
        return _mm256_movemask_epi8(found) != 0;
    }
    // The mask has two bits, one per byte, for each lane.
    [[gnu::always_inline]] static std::uint32_t lowest_lane(equal_lanes found)
    {
        return static_cast<std::uint32_t>(
                   __builtin_ctz(static_cast<unsigned>(_mm256_movemask_epi8(found)))) /
               2;
    }
};

} // namespace

bool search_block_avx2(const candidate_block& block)
{
    return search_block<avx2_lanes>(block);
}
