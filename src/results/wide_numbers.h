// Whole numbers of any size (Boost.Multiprecision's cpp_int) for the
// results' files that compute a number exactly and round it once: the
// rounding to the nearest double lives in exact.cpp, whatever computes the
// exact value.
#pragma once

// Boost's cpp_int.hpp includes <iostream>, whose static object sets up the
// standard streams and the classic locale at the start of every run that
// links it (about 0.15 ms and 14 page faults, --version included); the tool
// never uses the standard streams. Marking <iostream> as read keeps only
// what it adds to <istream> and <ostream>, which cpp_int needs. Include
// this header before any other of Boost's.
#define _GLIBCXX_IOSTREAM 1
#include <istream>
#include <ostream>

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

// The search nearest_root makes below 2^126 (0 < numerator, denominator <
// 2^126), from a positive normal guess within a few doubles of the root,
// a double at a time: false where it has not settled within eight.
bool nearest_root_from(unsigned __int128 numerator, unsigned __int128 denominator, double guess, double* root);

// The same, always in wide numbers: what nearest_root does beyond 2^126.
double nearest_wide_root(const cpp_int& numerator, const cpp_int& denominator);

// numerator / denominator, denominator > 0.
struct exact_fraction {
    cpp_int numerator;
    cpp_int denominator;
};
