// The summary's derived numbers, each the double nearest to its exact
// value, checked against exact fractions; and the decimal a rate is
// checked as.
#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nearest_double.h"
#include "results/exact.h"
#include "results/wide_numbers.h"

namespace {

using nearest_double::cpp_int;
using nearest_double::cpp_rational;
using nearest_double::is_nearest;
using nearest_double::is_nearest_root;
using nearest_double::wide;

// The variance's numerator N * squares - sum^2, exactly.
cpp_rational spread_numerator(int64_t sum, square_total squares, int64_t count) {
    return cpp_rational(cpp_int(count) * wide(squares) - cpp_int(sum) * sum);
}

// sd and se of these sums against their exact squares.
void expect_nearest_spread(int64_t sum, square_total squares, int64_t count) {
    double sd = -1, se = -1;
    nearest_spread(sum, squares, count, &sd, &se);
    cpp_rational numerator = spread_numerator(sum, squares, count);
    cpp_rational n(count);
    EXPECT_TRUE(is_nearest_root(sd, numerator / (n * (n - 1)))) << "sd of N " << count << ", sum " << sum;
    EXPECT_TRUE(is_nearest_root(se, numerator / (n * n * (n - 1)))) << "se of N " << count << ", sum " << sum;
}

unsigned __int128 wide_128(const cpp_int& value) {
    return static_cast<unsigned __int128>(cpp_int(value >> 64).convert_to<uint64_t>()) << 64 |
           cpp_int(value & UINT64_MAX).convert_to<uint64_t>();
}

square_total random_wide(std::mt19937_64& random) {
    return (static_cast<square_total>(random()) << 64) | random();
}

TEST(NearestMean, ExactQuotients) {
    struct Case {
        int64_t sum, count;
        double mean;
    } cases[] = {
        {-250, 3, -83.33333333333333},
        {0, 5, 0.0},
        {450, 3, 150.0},
        // Beyond 2^53 the sum is not a double: rounded first, it would give
        // 5.350448388471565e16.
        {3531295936391233072, 66, 5.3504483884715656e16},
        // 2^53 + 1 lies halfway between two doubles: the even one.
        {(int64_t{1} << 53) + 1, 1, 9007199254740992.0},
        {(int64_t{1} << 53) + 3, 1, 9007199254740996.0},
        {INT64_MIN, 1, -9223372036854775808.0},
        {INT64_MIN, INT64_MAX, -1.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nearest_mean(c.sum, c.count), c.mean) << c.sum << " / " << c.count;
        EXPECT_TRUE(is_nearest(c.mean, cpp_rational(c.sum) / c.count)) << "the table's own mean of " << c.sum;
    }
    std::mt19937_64 random(20240611);
    for (int i = 0; i < 20000; i++) {
        auto sum = static_cast<int64_t>(random()) >> (random() % 64);
        int64_t count = static_cast<int64_t>(random() >> 1 >> (random() % 63)) + 1;
        EXPECT_TRUE(is_nearest(nearest_mean(sum, count), cpp_rational(sum) / count)) << sum << " / " << count;
    }
}

TEST(NearestSpread, NamedSums) {
    double sd = -1, se = -1;
    // Samples 1643 and -2728: the standard error is 2185.5 exactly.
    nearest_spread(1643 - 2728, 1643 * 1643 + 2728 * 2728, 2, &sd, &se);
    EXPECT_EQ(se, 2185.5);
    expect_nearest_spread(1643 - 2728, 1643 * 1643 + 2728 * 2728, 2);
    // The summary example in docs/results.md.
    nearest_spread(-250, 41000, 3, &sd, &se);
    EXPECT_EQ(sd, 100.41580220928046);
    EXPECT_EQ(se, 57.97509043642029);
    nearest_spread(450, 90000, 3, &sd, &se);
    EXPECT_EQ(sd, 106.06601717798213);
    EXPECT_EQ(se, 61.237243569579455);
    // The standard error (2^53 + c) / 2 halfway between two doubles, with
    // N = 2, S = 1 and Q = ((2^53 + c)^2 + 1) / 2: the even one.
    for (int64_t c : {1, 3}) {
        square_total root = (square_total{1} << 53) + c;
        nearest_spread(1, (root * root + 1) / 2, 2, &sd, &se);
        EXPECT_EQ(se, c == 1 ? 4503599627370496.0 : 4503599627370498.0) << c;
        expect_nearest_spread(1, (root * root + 1) / 2, 2);
    }
    // Equal samples, and sums that no samples can have (N Q < S^2): no spread.
    for (square_total squares : {square_total{int64_t{3} * 32768 * 32768}, square_total{0}}) {
        nearest_spread(-3 * 32768, squares, 3, &sd, &se);
        EXPECT_EQ(sd, 0.0);
        EXPECT_EQ(se, 0.0);
    }
}

TEST(NearestSpread, RandomSampleLists) {
    std::mt19937_64 random(7);
    for (int i = 0; i < 5000; i++) {
        int64_t count = 2 + static_cast<int64_t>(random() % 63);
        int64_t sum = 0;
        square_total squares = 0;
        int spread = 1 + static_cast<int>(random() % 65536);  // narrow too, for small numerators
        for (int64_t k = 0; k < count; k++) {
            int64_t sample = static_cast<int64_t>(random() % static_cast<uint64_t>(spread)) - spread / 2;
            sum += sample;
            squares += static_cast<square_total>(sample * sample);
        }
        expect_nearest_spread(sum, squares, count);
    }
}

// N * Q beyond 2^128 and sums beyond 2^53, with numerators from the whole
// width down to a few units (N Q just above S^2).
TEST(NearestSpread, SumsBeyondEveryMachineWidth) {
    expect_nearest_spread(INT64_MIN, ~square_total{0}, INT64_MAX);
    expect_nearest_spread(INT64_MAX, ~square_total{0}, 2);
    std::mt19937_64 random(99);
    for (int i = 0; i < 5000; i++) {
        int64_t count = static_cast<int64_t>(random() >> 1 >> (random() % 60)) + 8;
        auto sum = static_cast<int64_t>(random()) >> (random() % 10);
        square_total squares = random_wide(random) | static_cast<square_total>(1) << 126;
        if (i % 2 == 1) {
            // The least Q with N Q >= S^2, plus a little.
            cpp_int least = (cpp_int(sum) * sum + count - 1) / count;
            squares = static_cast<square_total>(cpp_int(least >> 64).convert_to<uint64_t>()) << 64 |
                      cpp_int(least & UINT64_MAX).convert_to<uint64_t>();
            squares += random() % 4;
        }
        expect_nearest_spread(sum, squares, count);
    }
}

// Roots of fractions below 2^126 are found in machine words, the others in
// wide numbers: both give the double nearest to the exact root, on ties
// (a root halfway between two doubles) the even one, at the ends of a
// binade, and across the whole range of ratios the words hold.
TEST(NearestRoot, MachineWordsAndWideNumbersAgree) {
    const cpp_int two_to_53 = cpp_int(1) << 53;
    struct Case {
        cpp_int numerator, denominator;
    } cases[] = {
        {1, 1},
        {2, 1},
        {1, 3},
        // Roots 2^53 + 1 and 2^53 + 3: halfway between doubles, to the even.
        {(two_to_53 + 1) * (two_to_53 + 1), 1},
        {(two_to_53 + 3) * (two_to_53 + 3), 1},
        // Halfway below 2^53, where the doubles' spacing halves: (2^54 - 1) / 2.
        {(2 * two_to_53 - 1) * (2 * two_to_53 - 1), 4},
        // Just beside 2^53, and just beside 2^53 - 1/2.
        {two_to_53 * two_to_53 - 1, 1},
        {two_to_53 * two_to_53 + 1, 1},
        {(2 * two_to_53 - 1) * (2 * two_to_53 - 1) - 1, 4},
        {(2 * two_to_53 - 1) * (2 * two_to_53 - 1) + 1, 4},
        // The ends of the ratios below 2^126, and just beyond them.
        {1, (cpp_int(1) << 126) - 1},
        {(cpp_int(1) << 126) - 1, 1},
        {(cpp_int(1) << 126) - 1, (cpp_int(1) << 126) - 2},
        {cpp_int(1) << 126, 3},
        {5, cpp_int(1) << 126},
    };
    for (const Case& c : cases) {
        double root = nearest_root(c.numerator, c.denominator);
        cpp_rational square = cpp_rational(c.numerator) / c.denominator;
        EXPECT_TRUE(is_nearest_root(root, square)) << c.numerator.str() << " / " << c.denominator.str();
        EXPECT_EQ(root, nearest_wide_root(c.numerator, c.denominator)) << c.numerator.str();
        if (c.numerator >= cpp_int(1) << 126 || c.denominator >= cpp_int(1) << 126) continue;
        // The search from three doubles below to three above the root,
        // across the binade's end where the spacing halves.
        unsigned __int128 top = wide_128(c.numerator), bottom = wide_128(c.denominator);
        for (int off = -3; off <= 3; off++) {
            double guess = root;
            for (int k = 0; k < std::abs(off); k++) guess = std::nextafter(guess, off < 0 ? 0.0 : 1e300);
            double found = -1;
            EXPECT_TRUE(nearest_root_from(top, bottom, guess, &found)) << c.numerator.str() << " from " << off;
            EXPECT_EQ(found, root) << c.numerator.str() << " / " << c.denominator.str() << " from " << off;
        }
    }
    std::mt19937_64 random(126);
    for (int i = 0; i < 20000; i++) {
        cpp_int numerator = wide(random_wide(random) >> (random() % 128)) + 1;
        cpp_int denominator = wide(random_wide(random) >> (random() % 128)) + 1;
        if (i % 3 == 0) numerator = numerator * numerator;  // near perfect squares
        numerator >>= (numerator > (cpp_int(1) << 130) ? 8 : 0);
        double root = nearest_root(numerator, denominator);
        EXPECT_TRUE(is_nearest_root(root, cpp_rational(numerator) / denominator))
            << numerator.str() << " / " << denominator.str();
        EXPECT_EQ(root, nearest_wide_root(numerator, denominator)) << numerator.str() << " / " << denominator.str();
    }
}

// Sums that windows can have, and the least changes that no windows can:
// a merge refuses a summary that states them.
TEST(PossibleSpread, AtItsEdgesAndTheEndsOfTheRange) {
    const square_total two_to_126 = static_cast<square_total>(1) << 126;
    struct spread_case {
        int64_t sum;
        square_total squares;
        int64_t count;
        bool possible;
    } cases[] = {
        {0, 0, 0, true},
        {1, 1, 0, false},  // a sum with no window
        {3, 5, 2, true},
        {3, 4, 2, false},
        {-9, 81, 1, true},
        {-9, 80, 1, false},
        {INT64_MIN, two_to_126, 1, true},
        {INT64_MIN, two_to_126 - 1, 1, false},
        {INT64_MAX, static_cast<square_total>(INT64_MAX), INT64_MAX, true},
        {INT64_MAX, static_cast<square_total>(INT64_MAX) - 1, INT64_MAX, false},
        {1, ~static_cast<square_total>(0), INT64_MAX, true},
    };
    for (const spread_case& c : cases)
        EXPECT_EQ(spread_is_possible(c.sum, c.squares, c.count), c.possible) << c.sum << " over " << c.count;
    // One window of 3 with a baseline sum of 4 over two frames: corrected,
    // 2 * 3 - 4 = 2, whose square 4 is at most 2^2 * 9 - 2 * 2 * P + 16 for
    // a sum of products P up to 3 * 4 and no further.
    for (product_total products : {11, 12, 13}) {
        baseline_sums baseline = {2, 4, 16, products};
        EXPECT_EQ(corrected_spread_is_possible(3, 9, 1, baseline), products <= 12) << static_cast<int64_t>(products);
    }
}

TEST(NearestTime, OffsetOverTheRateAsWritten) {
    struct Rate {
        double rate;
        int64_t numerator, denominator;  // the decimal its shortest text writes
    } rates[] = {{0.1, 1, 10},        {1000.1, 10001, 10},   {44.1e3, 44100, 1}, {1e-6, 1, 1000000},
                 {1e12, 1000000000000, 1}, {2048.5, 4097, 2}, {1000, 1000, 1},    {0.3, 3, 10}};
    for (const Rate& r : rates) {
        cpp_rational rate = cpp_rational(r.numerator) / r.denominator;
        for (int64_t offset = -256; offset <= 256; offset++) {
            EXPECT_TRUE(is_nearest(nearest_time(offset, r.rate), offset / rate)) << offset << " / " << r.rate;
        }
    }
    EXPECT_EQ(nearest_time(3, 0.1), 30.0);
    EXPECT_EQ(nearest_time(-7, 0.1), -70.0);
    EXPECT_EQ(nearest_time(3, 0.3), 10.0);
    EXPECT_EQ(nearest_time(-2, 1000), -0.002);
    EXPECT_EQ(nearest_time(0, 44.1e3), 0.0);
}

// Rates of up to 15 digits, which their shortest text writes as drawn.
TEST(NearestTime, RandomDecimalRates) {
    std::mt19937_64 random(12);
    for (int i = 0; i < 3000; i++) {
        int digits = 1 + static_cast<int>(random() % 15);
        uint64_t significand = 1 + random() % static_cast<uint64_t>(std::pow(10.0, digits) - 1);
        int length = static_cast<int>(std::to_string(significand).size());
        int exponent = -5 - length + static_cast<int>(random() % 18);  // 1e-6 .. 1e12
        std::string text = std::to_string(significand) + "e" + std::to_string(exponent);
        double rate = 0;
        std::from_chars(text.data(), text.data() + text.size(), rate);
        cpp_rational exact_rate = cpp_rational(significand) * nearest_double::power_of_ten(exponent);
        int64_t offset = static_cast<int64_t>(random() % 513) - 256;
        EXPECT_TRUE(is_nearest(nearest_time(offset, rate), offset / exact_rate)) << offset << " / " << text;
    }
}

TEST(DecimalWithin, TheTextAsWritten) {
    struct Case {
        const char* text;
        bool within;
    } cases[] = {
        {"1e12", true},
        {"1000000000000", true},
        {"1000000000000.0000001", false},  // the double 1e12 itself, once rounded
        {"999999999999.99999999999", true},
        {"1.000000000000000000001e12", false},
        {"0.000001", true},
        {"1e-6", true},
        {"1E-06", true},
        {"0.00000099999999999999999", false},  // the double 1e-6 once rounded
        {"000.0000010000", true},
        {"44.1e3", true},
        {"2048.5", true},
        {".5", true},
        {"5.", true},
        {"0", false},
        {"0e99999999999999999999", false},
        {"1e99999999999999999999", false},
        {"1e-99999999999999999999", false},
        {"-5", false},
        {"+5", false},  // a sign other than "-" is the caller's
        {"", false},
        {".", false},
        {"-", false},
        {"1e", false},
        {"1e+", false},
        {"1.2.3", false},
        {"5 ", false},
        {"1kHz", false},
        {"inf", false},
        {"nan", false},
        {"0x10", false},
    };
    for (const Case& c : cases) EXPECT_EQ(decimal_within(c.text, 1e-6, 1e12), c.within) << c.text;
    // Bounds at their own decimals, whatever the double's binary value.
    EXPECT_TRUE(decimal_within("0.1", 0.1, 0.1));
    EXPECT_FALSE(decimal_within("0.1000000000000000055511151231257827", 0, 0.1));  // below the double 0.1
    EXPECT_TRUE(decimal_within("-2.5", -3, -2));
}

}  // namespace
