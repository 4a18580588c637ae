// The search on any other processor: 8 lanes of 16 bits, eight vectors a record, in GCC's
// and Clang's vector extensions alone, which the compiler lowers to the processor's own
// vector instructions where it has them, and to whole numbers otherwise. The search has
// this unit alone there, and makes no choice at run time; see unit_definition.hpp.
#include "unit_definition.hpp"

namespace {

struct generic_lanes {
    static constexpr std::uint32_t lanes = 8;
    using vector [[gnu::vector_size(16)]] = std::uint16_t;
    using signed_vector [[gnu::vector_size(16)]] = std::int16_t;
    // All ones in each 16-bit lane where the comparison holds.
    using found_lanes = signed_vector;

    [[gnu::always_inline]] static found_lanes below(vector a, vector b)
    {
        return reinterpret_cast<signed_vector>(a) < reinterpret_cast<signed_vector>(b);
    }
    [[gnu::always_inline]] static vector broadcast(const std::uint16_t (&eight)[8])
    {
        return load_lanes<vector>(eight);
    }
    [[gnu::always_inline]] static bool any(found_lanes found)
    {
        std::uint64_t halves[2];
        __builtin_memcpy(halves, &found, sizeof halves);
        return (halves[0] | halves[1]) != 0;
    }
    [[gnu::always_inline]] static std::uint32_t lowest_lane(found_lanes found)
    {
        std::uint32_t lane = 0;
        while (found[lane] == 0) {
            ++lane;
        }
        return lane;
    }
};

} // namespace

PRIME_SEARCH_UNIT(generic, "generic", generic_lanes)
