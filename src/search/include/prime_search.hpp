#pragma once

#include "function_ref.hpp"

#include <cstdint>

// Receives one prime; returns whether the search should go on.
using prime_report = function_ref<bool(std::int32_t prime)>;

// Reports every prime p with 3 <= p < limit, in ascending order, each as soon as it
// is found. Stops early when the report returns false. A search cannot be entered again
// from its own report: its tables are the program's, one set for one search at a time.
void list_primes(std::int32_t limit, prime_report report);
