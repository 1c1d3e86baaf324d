// Whole numbers of any size (Boost.Multiprecision's cpp_int) for the
// results' files that compute a number exactly and round it once: the
// rounding to the nearest double lives in exact.cpp, whatever computes the
// exact value.
#pragma once

#include <boost/multiprecision/cpp_int.hpp>

#include "stats/stats.h"

using boost::multiprecision::cpp_int;

cpp_int wide(square_total value);

// The double nearest to ±numerator / denominator (numerator >= 0,
// denominator > 0), a tie going to the even significand.
double nearest_quotient(const cpp_int& numerator, const cpp_int& denominator, bool negative);

// The double nearest to the square root of numerator / denominator
// (numerator >= 0, denominator > 0).
double nearest_root(const cpp_int& numerator, const cpp_int& denominator);

// numerator / denominator, denominator > 0.
struct exact_fraction {
    cpp_int numerator;
    cpp_int denominator;
};
