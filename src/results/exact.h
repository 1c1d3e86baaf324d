// The summary's derived numbers, each rounded once from its exact value:
// the double nearest to it, a tie going to the even significand. Only whole
// numbers are computed on the way, so every platform gives the same bits,
// whatever its floating-point arithmetic.
#pragma once

#include <cstdint>

#include "stats/epochs.h"
#include "stats/stats.h"

// sum / count, for count >= 1.
double nearest_mean(int64_t sum, int64_t count);

// From the sums of count >= 2 events: the sample standard deviation
// sqrt((N*Q - S^2) / (N*(N-1))) and the standard error
// sqrt((N*Q - S^2) / (N^2*(N-1))), with N = count, Q = squares, S = sum.
// A numerator below zero (sums that no samples can have) counts as zero.
void nearest_spread(int64_t sum, square_total squares, int64_t count, double* sd, double* se);

// The same of windows each corrected by the mean of its `before` samples
// before the event (before >= 1): with B the sum of the windows' baseline
// sums, BB the sum of their squares and P the position's sum of sample
// times baseline sum, the mean (T S - B) / (T N) and the variance
// (N (T^2 Q - 2 T P + BB) - (T S - B)^2) / (T^2 N (N - 1)), T = before.
// The spread only for count >= 2.
struct baseline_sums {
    int before;
    int64_t sum;           // B
    square_total squares;  // BB
    product_total products;  // P
};
double nearest_corrected_mean(int64_t sum, int64_t count, const baseline_sums& baseline);
// The exact mean and variance (sd squared, count >= 2) of one summary's
// windows, corrected when `baseline` is given, as fractions
// (wide_numbers.h): for numbers made from more than one summary's.
struct exact_fraction;
exact_fraction exact_mean(int64_t sum, int64_t count, const baseline_sums* baseline);
exact_fraction exact_variance(int64_t sum, square_total squares, int64_t count, const baseline_sums* baseline);
void nearest_corrected_spread(int64_t sum, square_total squares, int64_t count, const baseline_sums& baseline,
                              double* sd, double* se);

// Whether `count` samples can have this sum and sum of squares: N Q >= S^2
// (no spread below zero; with no sample, a sum of 0). The same of windows
// less their baseline: N (T^2 Q - 2 T P + BB) >= (T S - B)^2.
bool spread_is_possible(int64_t sum, square_total squares, int64_t count);
bool corrected_spread_is_possible(int64_t sum, square_total squares, int64_t count, const baseline_sums& baseline);

// offset / rate, the rate taken as the decimal that its shortest text
// (put_decimal in numbers.h) writes: a rate of 0.1 gives offset * 10. A
// merge, which reads that text back into the same double, gets the same
// times.
double nearest_time(int64_t offset, double rate);

// True when the whole text is a decimal number ("-" optional, digits with
// a point and an exponent optional: "1000", "2048.5", "44.1e3") whose exact
// value lies from `lowest` to `highest`, each bound taken as the decimal of
// its shortest text. The text is compared as written, before any rounding.
bool decimal_within(const char* text, double lowest, double highest);
