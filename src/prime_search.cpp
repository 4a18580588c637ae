#include "prime_search.hpp"

bool is_prime(std::int32_t candidate)
{
    // The bound is written as a division, not as divisor * divisor, so that it cannot
    // overflow for a candidate just below the largest 32-bit number; the compiler gets
    // the quotient and the remainder from the same division.
    for (std::int32_t divisor = 2; divisor <= candidate / divisor; ++divisor) {
        if (candidate % divisor == 0) {
            return false;
        }
    }
    return true;
}

void list_primes(std::int32_t limit, const report_action& report)
{
    for (std::int32_t candidate = 3; candidate < limit; ++candidate) {
        if (is_prime(candidate) && !report(candidate)) {
            return;
        }
    }
}
