// The previous divisibility test, in single precision, kept as a reference: on AVX2: 8
// divisors at once. This file alone is compiled for that unit; see previous_kernel.hpp.
#include "previous_kernel.hpp"
#include "previous_kernel_units.hpp"

bool is_prime_previous_avx2(std::int32_t candidate)
{
    return has_no_divisor_up_to_root<8>(candidate);
}
