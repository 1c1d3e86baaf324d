// The JSON summary: its layout, its exact integers, the moments made of
// them, and the reader of the merge taking back every summary written.
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "nearest_double.h"
#include "results/numbers.h"
#include "results/summary.h"
#include "results/summary_reader.h"

namespace {

using json = nlohmann::json;

void clear_sums() {
    start_merge();  // clears the counts and every per-position sum
}

// Sets a window's sums from the samples of its events (N = events).
void set_from_samples(int position, int channel, const std::vector<int>& samples) {
    int64_t sum = 0;
    square_total squares = 0;
    for (int sample : samples) {
        sum += sample;
        squares += static_cast<square_total>(static_cast<int64_t>(sample) * sample);
    }
    (channel == 1 ? sum1 : sum2)[position] = sum;
    (channel == 1 ? squares1 : squares2)[position] = squares;
    summary.events = static_cast<int64_t>(samples.size());
}

std::string formatted() {
    static char text[SUMMARY_BYTES];
    return std::string(text, format_summary(text));
}

// Each moment is the double nearest to its exact value, here made from the
// samples' deviations from their mean in exact fractions.
TEST(Moments, FromTheExactSums) {
    using nearest_double::cpp_rational;
    const std::vector<int> cases[] = {
        {},
        {-7},
        {1, 3},
        {-32768, -32768, -32768},
        {-32768, 32767, 0, 5},
        {1643, -2728},  // se 2185.5 exactly
        {-32768, 32767, 32767, -1, 12, 9, -20000},
    };
    for (const std::vector<int>& samples : cases) {
        clear_sums();
        set_from_samples(0, 2, samples);
        window_length = 1;
        position_moments m = moments_at(0, 2);
        size_t n = samples.size();
        EXPECT_EQ(m.has_mean, n >= 1) << n;
        EXPECT_EQ(m.has_spread, n >= 2) << n;
        if (n < 1) continue;
        cpp_rational mean = 0;
        for (int sample : samples) mean += sample;
        mean /= n;
        EXPECT_TRUE(nearest_double::is_nearest(m.mean, mean)) << n;
        if (n < 2) continue;
        cpp_rational squared_deviations = 0;
        for (int sample : samples) squared_deviations += (sample - mean) * (sample - mean);
        cpp_rational variance = squared_deviations / (n - 1);
        EXPECT_TRUE(nearest_double::is_nearest_root(m.sd, variance)) << n;
        EXPECT_TRUE(nearest_double::is_nearest_root(m.se, variance / n)) << n;
    }
}

// The layout of one position, and the keys in their order.
TEST(SummaryText, HasTheDocumentedLayout) {
    clear_sums();
    summary = summary_counts{1, 0, 10, 4, 2, 0.0};
    window_length = 1;
    set_from_samples(0, 1, {-3, 5});
    set_from_samples(0, 2, {4, 4});
    sign1[0] = 0, sign2[0] = 2;
    EXPECT_EQ(formatted(),
              "{\"format\": \"kordanix-summary\", \"version\": 1,\n"
              " \"ofs_to\": 1, \"ofs_after\": 0, \"window_length\": 1,\n"
              " \"kept_frames\": 10, \"event_frames\": 4, \"events\": 2,\n"
              " \"positions\": [\n"
              "  {\"index\": 0, \"offset\": -1, \"sum\": [2, 8], \"sign\": [0, 2],\n"
              "   \"sum_of_squares\": [34, 32], \"mean\": [1.0, 4.0],\n"
              "   \"sd\": [5.656854249492381, 0.0], \"se\": [4.0, 0.0]}]}\n");
    summary.rate = 250;
    std::string timed = formatted();
    EXPECT_NE(timed.find("\"events\": 2, \"rate\": 250.0,\n"), std::string::npos) << timed;
    EXPECT_NE(timed.find("\"offset\": -1, \"time\": -0.004, \"sum\""), std::string::npos) << timed;
    // Over the rate 0.3 as written, not over the double nearest to it
    // (which gives -846.6666666666667).
    summary.ofs_to = 254;
    summary.rate = 0.3;
    timed = formatted();
    EXPECT_NE(timed.find("\"offset\": -254, \"time\": -846.6666666666666, \"sum\""), std::string::npos) << timed;
    window_length = 0;
    EXPECT_TRUE(formatted().ends_with("\"positions\": []}\n")) << formatted();
}

// The first position of the README's example, byte for byte.
TEST(SummaryText, TheReadmeExample) {
    clear_sums();
    summary.ofs_to = 2, summary.ofs_after = 3, summary.events = 3, summary.rate = 1000.0;
    window_length = 5;
    sum1[0] = -250, sum2[0] = 450;
    sign1[0] = -1, sign2[0] = 3;
    squares1[0] = 41000, squares2[0] = 90000;
    std::string text = formatted();
    EXPECT_NE(text.find("\n  {\"index\": 0, \"offset\": -2, \"time\": -0.002, \"sum\": [-250, 450], \"sign\": [-1, 3],\n"
                        "   \"sum_of_squares\": [41000, 90000], \"mean\": [-83.33333333333333, 150.0],\n"
                        "   \"sd\": [100.41580220928046, 106.06601717798213], "
                        "\"se\": [57.97509043642029, 61.237243569579455]},\n"),
              std::string::npos)
        << text;
}

// Sums at the ends of their range are written exactly, read by the JSON
// library, and taken back by the merge's reader into the same sums.
TEST(SummaryText, RoundTripsThroughTheReader) {
    clear_sums();
    summary = summary_counts{2, 1, INT64_MAX, 123456789012345, 3, 48000.0};
    window_length = 3;
    const int64_t sums[] = {INT64_MIN + 1, INT64_MAX, 0};
    const square_total squares[] = {UINT64_MAX, 0, static_cast<square_total>(1) << 62};
    for (int j = 0; j < 3; j++) {
        sum1[j] = sums[j], sum2[j] = -sums[2 - j];
        sign1[j] = -3, sign2[j] = j;
        squares1[j] = squares[j], squares2[j] = squares[2 - j];
    }
    std::string text = formatted();
    json document = json::parse(text, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << text;
    EXPECT_EQ(document["kept_frames"].get<int64_t>(), INT64_MAX);
    EXPECT_EQ(document["positions"][0]["sum"][0].get<int64_t>(), INT64_MIN + 1);
    EXPECT_EQ(document["positions"][0]["sum_of_squares"][0].get<uint64_t>(), UINT64_MAX);

    summary_counts written = summary;
    int64_t written_sums[4][3];
    square_total written_squares[2][3];
    for (int j = 0; j < 3; j++) {
        written_sums[0][j] = sum1[j], written_sums[1][j] = sum2[j], written_sums[2][j] = sign1[j];
        written_sums[3][j] = sign2[j], written_squares[0][j] = squares1[j], written_squares[1][j] = squares2[j];
    }
    start_merge();
    ASSERT_EQ(add_summary(text.data(), text.size()), summary_added);
    EXPECT_EQ(summary.kept_frames, written.kept_frames);
    EXPECT_EQ(summary.event_frames, written.event_frames);
    EXPECT_EQ(summary.events, written.events);
    EXPECT_EQ(summary.rate, written.rate);
    EXPECT_EQ(window_length, 3);
    for (int j = 0; j < 3; j++) {
        EXPECT_EQ(sum1[j], written_sums[0][j]);
        EXPECT_EQ(sum2[j], written_sums[1][j]);
        EXPECT_EQ(sign1[j], written_sums[2][j]);
        EXPECT_EQ(sign2[j], written_sums[3][j]);
        EXPECT_TRUE(squares1[j] == written_squares[0][j]) << j;
        EXPECT_TRUE(squares2[j] == written_squares[1][j]) << j;
    }
    EXPECT_EQ(formatted(), text);
}

// A sum of squares beyond 64 bits is written exactly; the merge refuses it
// as more than it can add rather than rounding it.
TEST(SummaryText, SquaresBeyondSixtyFourBits) {
    clear_sums();
    summary = summary_counts{0, 1, 5, 5, 2, 0.0};
    window_length = 1;
    squares1[0] = static_cast<square_total>(1) << 100;
    std::string text = formatted();
    EXPECT_NE(text.find("\"sum_of_squares\": [1267650600228229401496703205376, 0]"), std::string::npos) << text;
    start_merge();
    EXPECT_EQ(add_summary(text.data(), text.size()), summary_overflow);
}

TEST(Numbers, TextThatReadsBackTheSame) {
    char out[NUMBER_BYTES];
    struct Case {
        double value;
        const char* text;
    } decimals[] = {{150.0, "150.0"}, {-83.33333333333333, "-83.33333333333333"}, {0.0, "0.0"}, {1e21, "1e+21"},
                    {-0.004, "-0.004"}, {5e-324, "5e-324"}};
    for (const Case& c : decimals) EXPECT_EQ(std::string(out, put_decimal(out, c.value)), c.text);
    EXPECT_EQ(std::string(out, put_int(out, INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(std::string(out, put_wide(out, ~static_cast<square_total>(0))),
              "340282366920938463463374607431768211455");
    EXPECT_EQ(std::string(out, put_wide(out, 0)), "0");
}

}  // namespace
