// The search on AVX-512: 32 lanes of 16 bits, two vectors a record. Lanes of 16 bits need
// AVX512BW on top of the foundation, AVX512F. This file alone is compiled for that unit;
// see unit_definition.hpp.
#include <immintrin.h>

#define PRIME_SEARCH_UNIT_FEATURES "avx512f,avx512bw"
// The lane test's instructions: vpmullw, vpcmpltw.
#include "unit_definition.hpp"

namespace {

struct avx512_lanes {
    static constexpr std::uint32_t lanes = 32;
    using vector [[gnu::vector_size(64)]] = std::uint16_t;
    // One bit per lane where the comparison holds, the lowest lane in the lowest bit.
    using found_lanes = __mmask32;

    [[gnu::always_inline]] static found_lanes below(vector a, vector b)
    {
        return _mm512_cmplt_epi16_mask(reinterpret_cast<__m512i>(a),
                                       reinterpret_cast<__m512i>(b));
    }
    [[gnu::always_inline]] static vector broadcast(const std::uint16_t (&eight)[8])
    {
        return reinterpret_cast<vector>(_mm512_maskz_broadcast_i32x4(
            0xffff, _mm_loadu_si128(reinterpret_cast<const __m128i*>(eight))));
    }
    [[gnu::always_inline]] static bool any(found_lanes found)
    {
        return found != 0;
    }
    [[gnu::always_inline]] static std::uint32_t lowest_lane(found_lanes found)
    {
        return static_cast<std::uint32_t>(__builtin_ctz(found));
    }
};

} // namespace

PRIME_SEARCH_UNIT(avx512, "AVX512", avx512_lanes)
