// The search on ARM64's vector unit, NEON (Advanced SIMD, which every ARM64 processor has):
// 8 lanes of 16 bits, eight vectors a record. On ARM64 the search has this unit alone,
// and makes no choice at run time; see unit_definition.hpp.
#include <arm_neon.h>

#include "unit_definition.hpp"

namespace {

struct neon_lanes {
    static constexpr std::uint32_t lanes = 8;
    using vector [[gnu::vector_size(16)]] = std::uint16_t;
    // All ones in each 16-bit lane where the comparison holds.
    using found_lanes = uint16x8_t;

    [[gnu::always_inline]] static found_lanes below(vector a, vector b)
    {
        return vcltq_s16(vreinterpretq_s16_u16(reinterpret_cast<uint16x8_t>(a)),
                         vreinterpretq_s16_u16(reinterpret_cast<uint16x8_t>(b)));
    }
    [[gnu::always_inline]] static vector broadcast(const std::uint16_t (&eight)[8])
    {
        return load_lanes<vector>(eight);
    }
    [[gnu::always_inline]] static bool any(found_lanes found)
    {
        return vmaxvq_u16(found) != 0;
    }
    // Narrowed to 8 bits a lane, the lanes make one 64-bit number.
    [[gnu::always_inline]] static std::uint32_t lowest_lane(found_lanes found)
    {
        const auto bytes = vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(found, 4)), 0);
        return static_cast<std::uint32_t>(__builtin_ctzll(bytes)) / 8;
    }
};

} // namespace

PRIME_SEARCH_UNIT(neon, "NEON", neon_lanes)
