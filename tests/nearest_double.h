// Whether a double is the one nearest to an exact value, checked with
// Boost's exact fractions rather than by rounding again: the value lies
// between the midpoints to the doubles on either side, and on a midpoint
// only if the double's significand is even.
#pragma once

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <boost/multiprecision/cpp_int.hpp>
#include <gtest/gtest.h>

namespace nearest_double {

using boost::multiprecision::cpp_int;
using boost::multiprecision::cpp_rational;

// An unsigned 128-bit sum of squares, from its two halves.
inline cpp_int wide(unsigned __int128 value) {
    return (cpp_int(static_cast<uint64_t>(value >> 64)) << 64) | cpp_int(static_cast<uint64_t>(value));
}

inline cpp_rational power_of_two(int exponent) {
    cpp_int power = cpp_int(1) << (exponent < 0 ? -exponent : exponent);
    return exponent < 0 ? cpp_rational(1) / power : cpp_rational(power);
}

inline cpp_rational power_of_ten(int exponent) {
    cpp_int power = pow(cpp_int(10), static_cast<unsigned>(exponent < 0 ? -exponent : exponent));
    return exponent < 0 ? cpp_rational(1) / power : cpp_rational(power);
}

// A finite double exactly: its 53-bit significand times a power of two.
inline cpp_rational exactly(double value) {
    int exponent = 0;
    double fraction = std::frexp(value, &exponent);
    auto significand = static_cast<int64_t>(std::ldexp(fraction, 53));
    return cpp_rational(significand) * power_of_two(exponent - 53);
}

inline bool even_significand(double value) { return (std::bit_cast<uint64_t>(value) & 1) == 0; }

inline std::string shown(double value) {
    char text[40];
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// The midpoints between `value` and its neighbours below and above.
inline void midpoints(double value, cpp_rational* below, cpp_rational* above) {
    const double infinity = std::numeric_limits<double>::infinity();
    *below = (exactly(std::nextafter(value, -infinity)) + exactly(value)) / 2;
    *above = (exactly(value) + exactly(std::nextafter(value, infinity))) / 2;
}

// `value` is the double nearest to `exact`.
inline testing::AssertionResult is_nearest(double value, const cpp_rational& exact) {
    if (!std::isfinite(value)) return testing::AssertionFailure() << shown(value) << " is not finite";
    cpp_rational below, above;
    midpoints(value, &below, &above);
    bool nearest = below < exact && exact < above;
    bool tie = exact == below || exact == above;
    if (nearest || (tie && even_significand(value))) return testing::AssertionSuccess();
    return testing::AssertionFailure() << shown(value) << " is not the double nearest to " << exact.str()
                                       << (tie ? " (a tie, to the even significand)" : "");
}

// `value` is the double nearest to the square root of `square` (>= 0):
// compared through squares, which keep the order of numbers >= 0.
inline testing::AssertionResult is_nearest_root(double value, const cpp_rational& square) {
    if (!std::isfinite(value) || value < 0) return testing::AssertionFailure() << shown(value) << " is no root";
    cpp_rational below, above;
    midpoints(value, &below, &above);
    int below_side = below < 0 ? 1 : square.compare(below * below);  // the root against `below`
    int above_side = square.compare(above * above);
    bool nearest = below_side > 0 && above_side < 0;
    bool tie = below_side == 0 || above_side == 0;
    if (nearest || (tie && even_significand(value))) return testing::AssertionSuccess();
    return testing::AssertionFailure() << shown(value) << " is not the double nearest to the root of "
                                       << square.str() << (tie ? " (a tie, to the even significand)" : "");
}

}  // namespace nearest_double
