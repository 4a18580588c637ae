#pragma once

#include <cstdint>
#include <functional>

// Receives one prime; returns whether the search should go on.
using report_action = std::function<bool(std::int32_t prime)>;

// The vector units that the search can divide on, narrowest first. On x86 the processor
// chooses among them at run time; ARM64 has NEON alone, and any other processor the
// compiler's own lowering of the search's vectors.
#if defined(__x86_64__) || defined(__i386__)
enum class vector_unit { sse2, avx2, avx512 };
inline constexpr vector_unit all_vector_units[] = {vector_unit::sse2, vector_unit::avx2,
                                                   vector_unit::avx512};
#elif defined(__aarch64__)
enum class vector_unit { neon };
inline constexpr vector_unit all_vector_units[] = {vector_unit::neon};
#else
enum class vector_unit { generic };
inline constexpr vector_unit all_vector_units[] = {vector_unit::generic};
#endif

// The unit's usual name: "SSE2", "AVX2", "AVX-512", "NEON" or "generic".
const char* name_of(vector_unit unit);

// The processor features that the unit needs, as GCC names them, separated by commas:
// "avx512f,avx512bw".
const char* features_of(vector_unit unit);

// Whether this processor has the unit and the operating system keeps its registers.
bool processor_has(vector_unit unit);

// The widest unit that this processor has: the one the search divides on.
vector_unit widest_vector_unit();

// Whether a candidate of 2 or more has no divisor between 2 and its square root, tested
// on the given unit, which the processor must have.
bool is_prime_on(vector_unit unit, std::int32_t candidate);

// Reports every prime p with 3 <= p < limit, in ascending order, each as soon as it
// is found. Stops early when the report action returns false.
void list_primes(std::int32_t limit, const report_action& report);

// Reports every prime p with from <= p < limit in the same way, on the given unit, which
// the processor must have. 2 is never reported: a from below 3 counts as 3.
void list_primes_on(vector_unit unit, std::int32_t from, std::int32_t limit,
                    const report_action& report);
