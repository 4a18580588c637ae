// The previous divisibility test, in single precision, kept as a reference: on SSE2, the
// baseline of every x86-64 processor and of the 32-bit target: 4 divisors at once. This
// file alone is compiled for that unit; see prime_search_kernel.hpp.
#include "previous_kernel.hpp"
#include "previous_kernel_units.hpp"

bool is_prime_previous_sse2(std::int32_t candidate)
{
    return has_no_divisor_up_to_root<4>(candidate);
}
