// Student's t distribution, computed in software on a wide binary
// floating-point type (Boost.Math on Boost.Multiprecision's cpp_bin_float),
// never through the platform's math library: the same bits on every
// processor and system.
#pragma once

#include <cstdint>

#include "results/wide_numbers.h"

// The two-sided p of a t test with `degrees` >= 1 degrees of freedom, given
// x = degrees / (degrees + t^2) as the exact fraction numerator /
// denominator (0 < x <= 1): the regularized incomplete beta function
// I_x(degrees / 2, 1 / 2), rounded once to the nearest double.
double nearest_two_sided_p(const exact_fraction& x, int64_t degrees);
