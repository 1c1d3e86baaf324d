// The JSON summary: its layout, its exact integers, the moments made of
// them, and the reader of the merge taking back every summary written.
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

TEST(Moments, FromTheExactSums) {
    struct Case {
        std::vector<int> samples;
        bool has_mean, has_spread;
        double mean, sd;
    } cases[] = {
        {{}, false, false, 0, 0},
        {{-7}, true, false, -7.0, 0},
        {{1, 3}, true, true, 2.0, std::sqrt(2.0)},
        {{-32768, -32768, -32768}, true, true, -32768.0, 0.0},
        // Deviations from the mean of 1: -32769, 32766, -1 and 4.
        {{-32768, 32767, 0, 5}, true, true, 1.0, std::sqrt((32769.0 * 32769 + 32766.0 * 32766 + 1.0 + 16.0) / 3.0)},
    };
    for (const Case& c : cases) {
        clear_sums();
        set_from_samples(0, 2, c.samples);
        window_length = 1;
        position_moments m = moments_at(0, 2);
        EXPECT_EQ(m.has_mean, c.has_mean) << c.samples.size();
        EXPECT_EQ(m.has_spread, c.has_spread) << c.samples.size();
        if (c.has_mean) {
            EXPECT_DOUBLE_EQ(m.mean, c.mean);
        }
        if (c.has_spread) {
            EXPECT_NEAR(m.sd, c.sd, 1e-12 * (1 + c.sd));
            EXPECT_NEAR(m.se, c.sd / std::sqrt(static_cast<double>(c.samples.size())), 1e-12 * (1 + c.sd));
        }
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
    window_length = 0;
    EXPECT_TRUE(formatted().ends_with("\"positions\": []}\n")) << formatted();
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
