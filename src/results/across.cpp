#include "results/across.h"

#include <bit>
#include <variant>
#include <vector>

#include "results/difference.h"
#include "results/student_t.h"
#include "results/wide_numbers.h"

bool across_merge = false;
int64_t across_units = 0;

// The sums of the units' means and of their squares at one position of a
// channel, exactly: sum(u) = total * 2^-scale and sum(u^2) = squares *
// 2^(-2 scale), the scale the finest that any mean added so far needs.
struct exact_sums {
    cpp_int total;
    cpp_int squares;
    int scale = 0;
};
// A position of a channel: the sums while the units are added, then the
// statistics made from them in their place, so that the widest window
// holds one or the other. Per channel, as many as the window has
// positions, made by the first unit: a run that is no across merge makes
// none, and a merge of a short window no more than it needs.
typedef std::variant<exact_sums, across_statistics> across_position;
static std::vector<across_position> positions_of[2];

static across_position& position_at(int channel, int position) {
    std::vector<across_position>& positions = positions_of[channel - 1];
    if (positions.size() < static_cast<size_t>(window_length)) positions.resize(static_cast<size_t>(window_length));
    return positions[static_cast<size_t>(position)];
}

static exact_sums& sums_at(int channel, int position) { return *std::get_if<exact_sums>(&position_at(channel, position)); }

const across_statistics& across_at(int channel, int position) {
    return *std::get_if<across_statistics>(&position_at(channel, position));
}

void start_across() {
    across_merge = true;
    across_units = 0;
    difference_sides[0] = difference_sides[1] = side_counts{0, 0, 0, 0, 0, 0};
    for (std::vector<across_position>& positions : positions_of) positions.clear();
}

// A finite double as ±significand * 2^exponent, read from its bits.
struct binary_value {
    bool negative;
    uint64_t significand;
    int exponent;
};

static binary_value binary_of(double value) {
    auto bits = std::bit_cast<uint64_t>(value);
    int biased = static_cast<int>(bits >> 52 & 0x7FF);
    uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    if (biased == 0) return binary_value{bits >> 63 != 0, fraction, -1074};  // subnormal
    return binary_value{bits >> 63 != 0, fraction | uint64_t{1} << 52, biased - 1075};
}

void add_unit_mean(int position, int channel, double mean) {
    binary_value u = binary_of(mean);
    exact_sums& sums = sums_at(channel, position);
    if (u.significand == 0) return;
    if (-u.exponent > sums.scale) {
        int finer = -u.exponent - sums.scale;
        sums.total <<= finer;
        sums.squares <<= 2 * finer;
        sums.scale = -u.exponent;
    }
    int up = u.exponent + sums.scale;
    cpp_int value = cpp_int(u.significand) << up;
    if (u.negative) sums.total -= value;
    else sums.total += value;
    sums.squares += wide(square_total{u.significand} * u.significand) << (2 * up);
}

void unit_added() { across_units++; }

// With S the sum of the means, Q that of their squares and D = K Q - S^2
// (the scale 2^-scale of S aside): mean S / K, variance D / (K (K - 1)),
// t^2 = S^2 (K - 1) / D and x = (K - 1) / (K - 1 + t^2) = D / (K Q).
static across_statistics statistics_of(const exact_sums& sums, int64_t units) {
    across_statistics result = {units >= 1, units >= 2, false, 0.0, 0.0, 0.0, 0.0, 0.0};
    if (!result.has_mean) return result;
    cpp_int k = units;
    result.mean = nearest_quotient(abs(sums.total), k << sums.scale, sums.total < 0);
    if (!result.has_spread) return result;
    cpp_int spread = k * sums.squares - sums.total * sums.total;
    cpp_int pairs = cpp_int(k * (k - 1)) << (2 * sums.scale);
    result.sd = nearest_root(spread, pairs);
    result.se = nearest_root(spread, pairs * k);
    result.has_test = spread > 0;
    if (!result.has_test) return result;
    double t = nearest_root(sums.total * sums.total * (k - 1), spread);
    result.t = sums.total < 0 ? -t : t;
    result.p = nearest_two_sided_p(exact_fraction{spread, k * sums.squares}, units - 1);
    return result;
}

void finish_across() {
    for (int channel = 1; channel <= 2; channel++)
        for (int j = 0; j < window_length; j++) {
            across_statistics statistics = statistics_of(sums_at(channel, j), across_units);
            position_at(channel, j) = statistics;
        }
}

double across_statistic(const across_statistics& statistics, int which, bool* known) {
    *known = which == 0 ? statistics.has_mean : which < 3 ? statistics.has_spread : statistics.has_test;
    const double values[ACROSS_STATISTICS] = {statistics.mean, statistics.sd, statistics.se, statistics.t, statistics.p};
    return values[which];
}
