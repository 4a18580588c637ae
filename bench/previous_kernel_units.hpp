// The previous divisibility test of the search, in single precision, kept for the
// benchmark as a reference: one function per vector unit, each compiled for that unit
// alone (previous_kernel.hpp says why the test is exact).
#pragma once

#include <cstdint>

bool is_prime_previous_sse2(std::int32_t candidate);
bool is_prime_previous_avx2(std::int32_t candidate);
bool is_prime_previous_avx512(std::int32_t candidate);
