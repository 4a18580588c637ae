// The search on any other processor: 8 lanes of 16 bits, two vectors a step, in GCC's and
// Clang's vector extensions alone, which the compiler lowers to the processor's own vector
// instructions where it has them, and to whole numbers otherwise. The search has this
// unit alone there, and makes no choice at run time; see prime_search_kernel.hpp.
#include "prime_search_kernel.hpp"
#include "prime_search_units.hpp"

namespace {

struct generic_lanes {
    static constexpr std::uint32_t lanes = 8;
    static constexpr std::uint32_t vectors_per_step = 2;
    using vector [[gnu::vector_size(16)]] = std::uint16_t;
    using wide [[gnu::vector_size(32)]] = std::uint32_t;
    // All ones in each 16-bit lane where the comparison holds.
    using equal_lanes [[gnu::vector_size(16)]] = std::int16_t;

    [[gnu::always_inline]] static vector multiply_high(vector a, vector b)
    {
        return __builtin_convertvector(
            (__builtin_convertvector(a, wide) * __builtin_convertvector(b, wide)) >> 16,
            vector);
    }
    [[gnu::always_inline]] static equal_lanes equal(vector a, vector b)
    {
        return a == b;
    }
    [[gnu::always_inline]] static bool any(equal_lanes found)
    {
        std::uint64_t halves[2];
        __builtin_memcpy(halves, &found, sizeof halves);
        return (halves[0] | halves[1]) != 0;
    }
    [[gnu::always_inline]] static std::uint32_t lowest_lane(equal_lanes found)
    {
        std::uint32_t lane = 0;
        while (found[lane] == 0) {
            ++lane;
        }
        return lane;
    }
};

} // namespace

bool search_block_generic(const candidate_block& block)
{
    return search_block<generic_lanes>(block);
}
