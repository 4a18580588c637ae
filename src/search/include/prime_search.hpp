#pragma once

#include "function_ref.hpp"

#include <cstdint>

// Called with each prime that the search finds; returns whether the search should go on.
using found_prime = function_ref<bool(std::int32_t prime)>;

// Calls found with every prime p with 3 <= p < limit, in ascending order, each as soon as
// it is found. Stops early when found returns false. A search cannot be entered again
// from found: its tables are the program's, one set for one search at a time.
void list_primes(std::int32_t limit, found_prime found);
