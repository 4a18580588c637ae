// The search's divisibility test, one function per vector unit, each compiled for that
// unit alone: call one only on a processor that has the unit.
#pragma once

#include <cstdint>

bool is_prime_sse2(std::int32_t candidate);
bool is_prime_avx2(std::int32_t candidate);
bool is_prime_avx512(std::int32_t candidate);
