// The search's divisibility test on AVX-512 (its foundation, AVX512F): 16 divisors at once.
// This file alone is compiled for that unit; see prime_search_kernel.hpp.
#include "prime_search_kernel.hpp"
#include "prime_search_units.hpp"

bool is_prime_avx512(std::int32_t candidate)
{
    return has_no_divisor_up_to_root<16>(candidate);
}
