#pragma once

#include <cstdint>
#include <functional>

// Receives one prime; returns whether the search should go on.
using report_action = std::function<bool(std::int32_t prime)>;

// Reports every prime p with 3 <= p < limit, in ascending order, each as soon as it
// is found. Stops early when the report action returns false.
void list_primes(std::int32_t limit, const report_action& report);
