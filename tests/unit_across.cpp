// The across statistics of units' means against exact fractions: the
// means of any exponents, signs and sizes summed with no rounding, each
// statistic the double nearest to its exact value, the same bits in any
// order of the units, and null where it is undefined.
#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nearest_double.h"
#include "results/across.h"
#include "stats/stats.h"

namespace {

using nearest_double::cpp_rational;
using nearest_double::exactly;

// The statistics at position 0 of channel 1 of these units' means (the
// same means negated on channel 2).
across_statistics across_of(const std::vector<double>& means, across_statistics* negated = nullptr) {
    start_across();
    window_length = 1;
    for (double mean : means) {
        add_unit_mean(0, 1, mean);
        add_unit_mean(0, 2, -mean);
        unit_added();
    }
    finish_across();
    if (negated != nullptr) *negated = across_at(2, 0);
    return across_at(1, 0);
}

void expect_exact(const std::vector<double>& means, const across_statistics& got) {
    cpp_rational sum = 0, squares = 0, k = static_cast<long long>(means.size());
    for (double mean : means) sum += exactly(mean), squares += exactly(mean) * exactly(mean);
    ASSERT_TRUE(got.has_mean);
    EXPECT_TRUE(nearest_double::is_nearest(got.mean, sum / k));
    ASSERT_EQ(got.has_spread, means.size() >= 2);
    if (!got.has_spread) return;
    cpp_rational spread = k * squares - sum * sum;
    EXPECT_TRUE(nearest_double::is_nearest_root(got.sd, spread / (k * (k - 1))));
    EXPECT_TRUE(nearest_double::is_nearest_root(got.se, spread / (k * k * (k - 1))));
    ASSERT_EQ(got.has_test, spread > 0);
    if (!got.has_test) return;
    EXPECT_TRUE(nearest_double::is_nearest_root(std::abs(got.t), sum * sum * (k - 1) / spread));
    EXPECT_EQ(got.t < 0, sum < 0);
    EXPECT_GT(got.p, 0.0);
    EXPECT_LE(got.p, 1.0);
}

// The results of the tests that follow are those of a run, not of an
// across merge.
struct Across : testing::Test {
    void TearDown() override { across_merge = false; }
};

TEST_F(Across, StatisticsAreTheDoublesNearestTheExactOnesInAnyOrder) {
    struct {
        const char* name;
        std::vector<double> means;
    } cases[] = {
        {"one unit", {7.3}},
        {"tenths", {0.1, 0.2, 0.3, -0.7, 1.0 / 3}},
        {"far apart exponents", {1e300, -1e300, 5e-324, 3.0, -2.5e-310, 1e-5}},
        {"huge and alike", {1.7976931348623157e308, 1.7976931348623155e308, 1.7976931348623153e308}},
        {"one subnormal", {4.9406564584124654e-324, 0.0}},
        {"a zero among them", {0.0, -0.0, 2.0, 12.25}},
        {"grand average of responses", {7.22, 7.30, 6.95, 8.10, 7.71, 6.66, 7.05, 7.98, 7.40, 7.13, 7.52, 7.37}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        across_statistics negated;
        across_statistics got = across_of(c.means, &negated);
        expect_exact(c.means, got);
        std::vector<double> reversed(c.means.rbegin(), c.means.rend());
        across_statistics again = across_of(reversed);
        for (double across_statistics::*value : {&across_statistics::mean, &across_statistics::sd, &across_statistics::se,
                                                  &across_statistics::t, &across_statistics::p})
            EXPECT_EQ(std::bit_cast<uint64_t>(got.*value), std::bit_cast<uint64_t>(again.*value));
        // Channel 2's means are channel 1's negated: the same spread, the
        // mean and t of the other sign, the same p.
        EXPECT_EQ(negated.mean, -got.mean);
        EXPECT_EQ(negated.sd, got.sd);
        EXPECT_EQ(negated.t, -got.t);
        EXPECT_EQ(negated.p, got.p);
    }
}

TEST_F(Across, UndefinedStatisticsAreMarkedAndACentredTestHasPOne) {
    across_statistics one = across_of({-4.5});
    EXPECT_TRUE(one.has_mean);
    EXPECT_EQ(one.mean, -4.5);
    EXPECT_FALSE(one.has_spread);
    EXPECT_FALSE(one.has_test);

    across_statistics alike = across_of({0.1, 0.1, 0.1});
    EXPECT_TRUE(alike.has_spread);
    EXPECT_EQ(alike.sd, 0.0);
    EXPECT_EQ(alike.se, 0.0);
    EXPECT_FALSE(alike.has_test);  // t = mean / 0

    across_statistics centred = across_of({-2.0, 2.0, -1.0, 1.0});
    ASSERT_TRUE(centred.has_test);
    EXPECT_EQ(centred.t, 0.0);
    EXPECT_EQ(centred.p, 1.0);

    // Two units, means 1 and 2: mean 1.5, se 0.5, t = 3; with one degree
    // of freedom p = 1 - 2 atan(t) / pi (its 50 digits from mpmath).
    across_statistics two = across_of({1.0, 2.0});
    ASSERT_TRUE(two.has_test);
    EXPECT_EQ(two.t, 3.0);
    EXPECT_EQ(two.p, 0.20483276469913345);  // 1 - 2 atan(3) / pi, to 17 digits
}

}  // namespace
