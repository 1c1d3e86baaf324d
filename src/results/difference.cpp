#include "results/difference.h"

#include "results/exact.h"
#include "results/summary.h"
#include "results/wide_numbers.h"
#include "stats/epochs.h"

bool difference_result = false;
side_counts difference_sides[2];
difference_moments difference_results[2][WINDOW_CAPACITY];

// What the exact mean and standard error of the minuend are made of, kept
// while the subtrahend is read into the totals (stats.h, epochs.h): the
// subtrahend's are the totals themselves.
struct side_sums {
    int64_t sums[2][WINDOW_CAPACITY];
    square_total squares[2][WINDOW_CAPACITY];
    product_total products[2][WINDOW_CAPACITY];
    int64_t baseline_sum[2];
    square_total baseline_squares[2];
};
static side_sums minuend;

int64_t sides_kept_frames() {
    int64_t total = 0;
    return __builtin_add_overflow(difference_sides[0].kept_frames, difference_sides[1].kept_frames, &total) ? INT64_MAX
                                                                                                          : total;
}

void take_side(int side) {
    difference_result = true;
    difference_sides[side] = side_counts{summary.recordings, summary.kept_frames, summary.event_frames,
                                         summary.events, skipped_for_dropout, skipped_for_amplitude};
    if (side == 1) return;
    for (int j = 0; j < window_length; j++) {
        minuend.sums[0][j] = sum1[j], minuend.sums[1][j] = sum2[j];
        minuend.squares[0][j] = squares1[j], minuend.squares[1][j] = squares2[j];
    }
    for (int j = 0; j < window_length && epochs.baseline; j++)
        minuend.products[0][j] = products1[j], minuend.products[1][j] = products2[j];
    for (int c = 0; c < 2; c++)
        minuend.baseline_sum[c] = baseline_sum[c], minuend.baseline_squares[c] = baseline_squares[c];
}

// One side's sums of channel index c at position j. (Named apart from the
// reader's position_sums: two classes of one name in two files would be
// one class defined twice.)
struct side_position_sums {
    int64_t sum;
    square_total squares;
    baseline_sums baseline;
};
static side_position_sums sums_at(int side, int c, int j) {
    if (side == 0)
        return {minuend.sums[c][j], minuend.squares[c][j],
                {summary.ofs_to, minuend.baseline_sum[c], minuend.baseline_squares[c], minuend.products[c][j]}};
    return {(c == 0 ? sum1 : sum2)[j], (c == 0 ? squares1 : squares2)[j],
            {summary.ofs_to, baseline_sum[c], baseline_squares[c], (c == 0 ? products1 : products2)[j]}};
}

static exact_fraction mean_of(int side, int c, int j) {
    side_position_sums s = sums_at(side, c, j);
    return exact_mean(s.sum, difference_sides[side].events, epochs.baseline ? &s.baseline : nullptr);
}

// se^2 = variance / N of a side with two events at least.
static exact_fraction squared_error_of(int side, int c, int j) {
    side_position_sums s = sums_at(side, c, j);
    int64_t count = difference_sides[side].events;
    exact_fraction variance = exact_variance(s.sum, s.squares, count, epochs.baseline ? &s.baseline : nullptr);
    return exact_fraction{variance.numerator, variance.denominator * count};
}
static difference_moments difference_at(int c, int j) {
    exact_fraction a = mean_of(0, c, j), b = mean_of(1, c, j);
    cpp_int numerator = a.numerator * b.denominator - b.numerator * a.denominator;
    difference_moments result = {difference_sides[0].events >= 2 && difference_sides[1].events >= 2, 0.0, 0.0};
    result.mean = nearest_quotient(abs(numerator), a.denominator * b.denominator, numerator < 0);
    if (!result.has_se) return result;
    exact_fraction e = squared_error_of(0, c, j), f = squared_error_of(1, c, j);
    result.se = nearest_root(e.numerator * f.denominator + f.numerator * e.denominator, e.denominator * f.denominator);
    return result;
}

void finish_difference() {
    for (int c = 0; c < 2; c++)
        for (int j = 0; j < window_length; j++) difference_results[c][j] = difference_at(c, j);
}
