// The search's divisibility test on AVX2: 8 divisors at once. This file
// alone is compiled for that unit; see prime_search_kernel.hpp.
#include "prime_search_kernel.hpp"
#include "prime_search_units.hpp"

bool is_prime_avx2(std::int32_t candidate)
{
    return has_no_divisor_up_to_root<8>(candidate);
}
