// The JSON summary: its layout, its exact integers, the moments made of
// them, and the reader of the merge taking back every summary written.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "nearest_double.h"
#include "results/numbers.h"
#include "report_text.h"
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

std::string formatted() { return report_text(format_summary); }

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
    summary = summary_counts{1, 0, 10, 4, 2, 0.0, 3};
    window_length = 1;
    set_from_samples(0, 1, {-3, 5});
    set_from_samples(0, 2, {4, 4});
    sign1[0] = 0, sign2[0] = 2;
    EXPECT_EQ(formatted(),
              "{\"format\": \"kordanix-summary\", \"version\": 2,\n"
              " \"ofs_to\": 1, \"ofs_after\": 0, \"window_length\": 1,\n"
              " \"clear_flags\": false, \"contiguous\": false, \"reject\": null, \"baseline\": false,\n"
              " \"recordings\": 3, \"kept_frames\": 10, \"event_frames\": 4, \"events\": 2,\n"
              " \"skipped\": {\"dropout\": 0, \"amplitude\": 0},\n"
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

// The first position of the example in docs/results.md, byte for byte.
TEST(SummaryText, TheDocumentedExample) {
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
    summary = summary_counts{2, 1, INT64_MAX, 123456789012345, 3, 48000.0, 1};
    window_length = 3;
    const int64_t sums[] = {INT64_MIN + 1, INT64_MAX, 0};
    // Sums of squares as large as those sums need, and one of 64 bits.
    const square_total squares[] = {~static_cast<square_total>(0), static_cast<square_total>(1) << 126, UINT64_MAX};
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
    EXPECT_EQ(document["positions"][2]["sum_of_squares"][0].get<uint64_t>(), UINT64_MAX);

    summary_counts written = summary;
    int64_t written_sums[4][3];
    square_total written_squares[2][3];
    for (int j = 0; j < 3; j++) {
        written_sums[0][j] = sum1[j], written_sums[1][j] = sum2[j], written_sums[2][j] = sign1[j];
        written_sums[3][j] = sign2[j], written_squares[0][j] = squares1[j], written_squares[1][j] = squares2[j];
    }
    start_merge();
    ASSERT_EQ(add_summary(text.data(), text.size()), summary_added);
    ASSERT_EQ(finish_merge(), summary_added);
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

// A sum of squares beyond 64 bits, as a merge of merges writes it, is
// written exactly and read back into the same sums.
TEST(SummaryText, SquaresBeyondSixtyFourBitsRoundTrip) {
    clear_sums();
    summary = summary_counts{0, 1, 5, 5, 2, 0.0, 1};
    window_length = 1;
    squares1[0] = static_cast<square_total>(1) << 100;
    squares2[0] = ~static_cast<square_total>(0);
    std::string text = formatted();
    EXPECT_NE(text.find("\"sum_of_squares\": [1267650600228229401496703205376, "
                        "340282366920938463463374607431768211455]"),
              std::string::npos)
        << text;
    start_merge();
    ASSERT_EQ(add_summary(text.data(), text.size()), summary_added);
    ASSERT_EQ(finish_merge(), summary_added);
    EXPECT_TRUE(squares1[0] == static_cast<square_total>(1) << 100);
    EXPECT_TRUE(squares2[0] == ~static_cast<square_total>(0));
    EXPECT_EQ(formatted(), text);
}

// A summary of one position with small counts and sums, as the tool
// writes it.
std::string small_summary() {
    clear_sums();
    summary = summary_counts{1, 0, 10, 4, 2, 0.0, 1};
    window_length = 1;
    set_from_samples(0, 1, {-3, 5});
    set_from_samples(0, 2, {4, 4});
    sign1[0] = 1, sign2[0] = 2;
    return formatted();
}

// `text` with the number after "key": (the first of a pair) written as
// `literal`.
std::string with_number(std::string text, const std::string& key, const std::string& literal) {
    size_t start = text.find("\"" + key + "\": ");
    EXPECT_NE(start, std::string::npos) << key;
    start += key.size() + 4;
    if (text[start] == '[') start++;
    return text.replace(start, text.find_first_of(",]}", start) - start, literal);
}

// The merged value of that number, as a summary writes it.
std::string merged_number(const std::string& key) {
    char out[NUMBER_BYTES];
    if (key == "sum_of_squares") return std::string(out, put_wide(out, squares1[0]));
    int64_t value = key == "sum" ? sum1[0] : key == "sign" ? sign1[0] : key == "kept_frames" ? summary.kept_frames
                                                                                              : summary.events;
    return std::string(out, put_int(out, value));
}

const std::string INT64_LOW = "-9223372036854775808", INT64_HIGH = "9223372036854775807";
const std::string TWO_TO_63 = "9223372036854775808", TWO_TO_64 = "18446744073709551616";
const std::string TWO_TO_127 = "170141183460469231731687303715884105728";
const std::string TWO_TO_128 = "340282366920938463463374607431768211456";
const std::string TWO_TO_128_LESS_1 = "340282366920938463463374607431768211455";

// Every count and sum is read exactly at any size the tool can write, and
// refused as an overflow only past its range: int64 for sums, sign
// balances and counts, 128 bits for sums of squares, also once summaries
// are added. A fraction or a float literal where an integer belongs is not
// a summary, whatever its size.
TEST(SummaryReader, ReadsIntegersExactlyUpToTheirRange) {
    struct Case {
        const char* key;
        std::vector<std::string> literals;  // one summary each, merged in order
        summary_verdict verdict;            // of the last
        std::string total;                  // the merged number, when added
    } cases[] = {
        {"sum", {INT64_HIGH}, summary_added, INT64_HIGH},
        {"sum", {INT64_LOW}, summary_added, INT64_LOW},
        {"sum", {TWO_TO_63}, summary_overflow, ""},
        {"sum", {"18446744073709551615"}, summary_overflow, ""},  // 2^64 - 1 never wraps to -1
        {"sum", {TWO_TO_64}, summary_overflow, ""},
        {"sum", {"-9223372036854775809"}, summary_overflow, ""},
        {"sum", {"-" + TWO_TO_128}, summary_overflow, ""},
        {"sum", {"-4611686018427387904", "-4611686018427387904"}, summary_added, INT64_LOW},
        {"sum", {INT64_LOW, "-1"}, summary_overflow, ""},
        {"sum", {INT64_HIGH, INT64_LOW}, summary_added, "-1"},
        // Past 64 bits on the way and back within them: the same as any
        // other order of the same summaries.
        {"sum", {INT64_HIGH, "1", "-5"}, summary_added, "9223372036854775803"},
        {"sum", {INT64_LOW, "-1", "1"}, summary_added, INT64_LOW},
        {"sign", {INT64_HIGH, INT64_HIGH, INT64_LOW, INT64_LOW}, summary_added, "-2"},
        {"sum", {"1.5"}, summary_malformed, ""},
        {"sum", {"1e3"}, summary_malformed, ""},
        {"sum", {"1e30"}, summary_malformed, ""},
        {"sum", {"-1E+30"}, summary_malformed, ""},
        {"sign", {INT64_LOW}, summary_added, INT64_LOW},
        {"sign", {TWO_TO_63}, summary_overflow, ""},
        {"sign", {INT64_HIGH, "1"}, summary_overflow, ""},
        {"sum_of_squares", {"18446744073709551615"}, summary_added, "18446744073709551615"},
        {"sum_of_squares", {TWO_TO_64}, summary_added, TWO_TO_64},
        {"sum_of_squares", {TWO_TO_128_LESS_1}, summary_added, TWO_TO_128_LESS_1},
        {"sum_of_squares", {TWO_TO_63, TWO_TO_63}, summary_added, TWO_TO_64},
        {"sum_of_squares", {TWO_TO_127, "170141183460469231731687303715884105727"}, summary_added, TWO_TO_128_LESS_1},
        {"sum_of_squares", {TWO_TO_128}, summary_overflow, ""},
        {"sum_of_squares", {"1" + TWO_TO_128}, summary_overflow, ""},
        {"sum_of_squares", {TWO_TO_128_LESS_1, "2"}, summary_overflow, ""},
        {"sum_of_squares", {"-1"}, summary_malformed, ""},
        {"sum_of_squares", {"-" + TWO_TO_64}, summary_malformed, ""},
        {"sum_of_squares", {"2.5"}, summary_malformed, ""},
        {"sum_of_squares", {"1e40"}, summary_malformed, ""},
        {"kept_frames", {INT64_HIGH}, summary_added, INT64_HIGH},
        {"kept_frames", {TWO_TO_63}, summary_overflow, ""},
        {"kept_frames", {TWO_TO_64}, summary_overflow, ""},
        {"kept_frames", {"9223372036854775803", "4"}, summary_added, INT64_HIGH},
        {"kept_frames", {INT64_HIGH, "4"}, summary_overflow, ""},
        {"kept_frames", {"-1"}, summary_malformed, ""},
        {"kept_frames", {"-" + TWO_TO_64}, summary_malformed, ""},
        {"events", {INT64_HIGH}, summary_added, INT64_HIGH},
        {"events", {TWO_TO_63}, summary_overflow, ""},
        {"events", {"4e18"}, summary_malformed, ""},
    };
    // Whatever the number, the rest of the summary fits it: a sum of
    // squares of 2^125 for sums of two windows up to 2^63 in size, and as
    // many kept and event frames as events.
    const std::string small = small_summary();
    const std::string for_sums = with_number(small, "sum_of_squares", "42535295865117307932921825928971026432");
    const std::string for_events = with_number(with_number(small, "kept_frames", INT64_HIGH), "event_frames", INT64_HIGH);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.literals.back());
        const std::string& base = c.key == std::string("sum") ? for_sums : c.key == std::string("events") ? for_events : small;
        start_merge();
        for (size_t i = 0; i + 1 < c.literals.size(); i++) {
            std::string text = with_number(base, c.key, c.literals[i]);
            ASSERT_EQ(add_summary(text.data(), text.size()), summary_added) << text;
        }
        std::string text = with_number(base, c.key, c.literals.back());
        summary_verdict verdict = add_summary(text.data(), text.size());
        if (verdict == summary_added) verdict = finish_merge();
        EXPECT_EQ(verdict, c.verdict) << text;
        if (c.verdict == summary_added) {
            EXPECT_EQ(merged_number(c.key), c.total);
        }
    }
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
