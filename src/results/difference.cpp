#include "results/difference.h"

#include "results/exact.h"
#include "results/summary.h"
#include "results/wide_numbers.h"
#include "stats/epochs.h"

bool difference_result = false;
side_counts difference_sides[2];
difference_moments difference_results[2][WINDOW_CAPACITY];

// What the exact mean and standard error of one side are made of.
struct side_sums {
    int64_t sums[2][WINDOW_CAPACITY];
    square_total squares[2][WINDOW_CAPACITY];
    product_total products[2][WINDOW_CAPACITY];
    int64_t baseline_sum[2];
    square_total baseline_squares[2];
};
static side_sums sides[2];

int64_t sides_kept_frames() {
    int64_t total = 0;
    return __builtin_add_overflow(difference_sides[0].kept_frames, difference_sides[1].kept_frames, &total) ? INT64_MAX
                                                                                                          : total;
}

void take_side(int side) {
    difference_result = true;
    difference_sides[side] = side_counts{summary.recordings, summary.kept_frames, summary.event_frames,
                                         summary.events, skipped_for_dropout, skipped_for_amplitude};
    side_sums& taken = sides[side];
    for (int j = 0; j < window_length; j++) {
        taken.sums[0][j] = sum1[j], taken.sums[1][j] = sum2[j];
        taken.squares[0][j] = squares1[j], taken.squares[1][j] = squares2[j];
        taken.products[0][j] = products1[j], taken.products[1][j] = products2[j];
    }
    for (int c = 0; c < 2; c++) taken.baseline_sum[c] = baseline_sum[c], taken.baseline_squares[c] = baseline_squares[c];
}

// The baseline sums of a side's channel (index 0 or 1) at position j.
static baseline_sums baseline_of(int side, int c, int j) {
    const side_sums& s = sides[side];
    return baseline_sums{summary.ofs_to, s.baseline_sum[c], s.baseline_squares[c], s.products[c][j]};
}

static exact_fraction mean_of(int side, int c, int j) {
    baseline_sums baseline = baseline_of(side, c, j);
    return exact_mean(sides[side].sums[c][j], difference_sides[side].events, epochs.baseline ? &baseline : nullptr);
}

// se^2 = variance / N of a side with two events at least.
static exact_fraction squared_error_of(int side, int c, int j) {
    baseline_sums baseline = baseline_of(side, c, j);
    int64_t count = difference_sides[side].events;
    exact_fraction variance = exact_variance(sides[side].sums[c][j], sides[side].squares[c][j], count,
                                             epochs.baseline ? &baseline : nullptr);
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
