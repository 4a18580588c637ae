// The search on ARM64's vector unit, NEON (Advanced SIMD, which every ARM64 processor has):
// 8 lanes of 16 bits, two vectors a step. On ARM64 the search has this unit alone, and
// makes no choice at run time; see prime_search_kernel.hpp.
#include "prime_search_kernel.hpp"
#include "prime_search_units.hpp"

#include <arm_neon.h>

namespace {

struct neon_lanes {
    static constexpr std::uint32_t lanes = 8;
    static constexpr std::uint32_t vectors_per_step = 2;
    using vector [[gnu::vector_size(16)]] = std::uint16_t;
    // All ones in each 16-bit lane where the comparison holds.
    using equal_lanes = uint16x8_t;

    // The high halves of the eight 32-bit products, the odd 16-bit halves of the two
    // widened vectors.
    [[gnu::always_inline]] static vector multiply_high(vector a, vector b)
    {
        const auto x = reinterpret_cast<uint16x8_t>(a);
        const auto y = reinterpret_cast<uint16x8_t>(b);
        const uint32x4_t low = vmull_u16(vget_low_u16(x), vget_low_u16(y));
        const uint32x4_t high = vmull_high_u16(x, y);
        return reinterpret_cast<vector>(
            vuzp2q_u16(vreinterpretq_u16_u32(low), vreinterpretq_u16_u32(high)));
    }
    [[gnu::always_inline]] static equal_lanes equal(vector a, vector b)
    {
        return vceqq_u16(reinterpret_cast<uint16x8_t>(a), reinterpret_cast<uint16x8_t>(b));
    }
    [[gnu::always_inline]] static bool any(equal_lanes found)
    {
        return vmaxvq_u16(found) != 0;
    }
    // Narrowed to 8 bits a lane, the lanes make one 64-bit number.
    [[gnu::always_inline]] static std::uint32_t lowest_lane(equal_lanes found)
    {
        const auto bytes = vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(found, 4)), 0);
        return static_cast<std::uint32_t>(__builtin_ctzll(bytes)) / 8;
    }
};

} // namespace

bool search_block_neon(const candidate_block& block)
{
    return search_block<neon_lanes>(block);
}
