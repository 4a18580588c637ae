// The previous divisibility test, in single precision, kept as a reference: on AVX-512 (its
// foundation, AVX512F): 16 divisors at once. This file alone is compiled for that unit; see
// previous_kernel.hpp.
#include "previous_kernel.hpp"
#include "previous_kernel_units.hpp"

bool is_prime_previous_avx512(std::int32_t candidate)
{
    return has_no_divisor_up_to_root<16>(candidate);
}
