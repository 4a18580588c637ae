#include "prime_search.hpp"

#include <limits>

namespace {

// Trial division by every divisor from 2 up to the candidate's square root, with the
// quotient taken in floating point: the processor divides floating-point numbers faster
// than integers, and the narrower the type, the faster.
//
// Truncating the rounded quotient gives the true quotient q = floor(c / d) whenever the
// candidate c is below 2^p, where p is the type's precision (24 bits for float, 53 for
// double), whatever the divisor d. Then c and d are exact in the type, and the rounding
// error of c / d is at most (c / d) * 2^-p, which is less than 1 / d. If d divides c,
// the quotient is a whole number below 2^p, exact, and truncation keeps it. If not, the
// quotient lies at least 1 / d away from both q and q + 1, farther than rounding can
// move it, so it truncates to q. Multiplying q back then tells exactly whether d
// divides c (q * d cannot overflow, as it is at most c), and q < d tells exactly that d
// is past the square root.
template <typename Real> bool has_no_divisor_up_to_root(std::int32_t candidate)
{
    const auto dividend = static_cast<Real>(candidate);
    for (std::int32_t divisor = 2;; ++divisor) {
        const auto quotient =
            static_cast<std::int32_t>(dividend / static_cast<Real>(divisor));
        if (quotient < divisor) {
            return true;
        }
        if (quotient * divisor == candidate) {
            return false;
        }
    }
}

constexpr std::int32_t exact_in_float = std::int32_t{1}
                                        << std::numeric_limits<float>::digits;

} // namespace

bool is_prime(std::int32_t candidate)
{
    return candidate < exact_in_float ? has_no_divisor_up_to_root<float>(candidate)
                                      : has_no_divisor_up_to_root<double>(candidate);
}

void list_primes(std::int32_t limit, const report_action& report)
{
    for (std::int32_t candidate = 3; candidate < limit; ++candidate) {
        if (is_prime(candidate) && !report(candidate)) {
            return;
        }
    }
}
