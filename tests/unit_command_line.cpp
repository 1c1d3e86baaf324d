/*
 * Tests how mode_for maps argument counts to run modes and how read_offset turns text into an
 * int64_t, returning NOT_A_NUMBER for rejected text.
 */
#include <gtest/gtest.h>

#include "app/command_line.h"

TEST(ModeFor, ChoosesByArgumentCount) {
    // Only counts 2, 3 and 5 choose a mode.
    const run_mode expected[] = {no_mode, no_mode, filter_mode, marker_mode, no_mode, statistics_mode, no_mode, no_mode};
    for (int count = 0; count < 8; count++) EXPECT_EQ(mode_for(count), expected[count]) << count << " arguments";
}

// Leading and trailing whitespace and one sign are accepted, and leading zeros still read as
// decimal ("010" is 10). Other text is rejected, including an exponent, a fraction, hex, or a
// space after the sign.
TEST(ReadOffset, ReadsWholeDecimalNumbersOnly) {
    struct Case {
        const char* text;
        int64_t value;
    } cases[] = {
        {"0", 0}, {"128", 128}, {"129", 129}, {"-1", -1}, {"+7", 7}, {"\t\n\v\f\r 5", 5}, {"-0", 0},
        {"007", 7}, {"010", 10}, {" 7 ", 7}, {"9\n", 9}, {"2147483647", 2147483647},
        {" 12x", NOT_A_NUMBER}, {"abc", NOT_A_NUMBER}, {"", NOT_A_NUMBER}, {" ", NOT_A_NUMBER},
        {"+", NOT_A_NUMBER}, {"-", NOT_A_NUMBER}, {"+-3", NOT_A_NUMBER}, {"1 2", NOT_A_NUMBER},
        {"1e2", NOT_A_NUMBER}, {"20.5", NOT_A_NUMBER}, {"0x10", NOT_A_NUMBER}, {"- 5", NOT_A_NUMBER},
    };
    for (const Case& c : cases) EXPECT_EQ(read_offset(c.text), c.value) << '"' << c.text << '"';
}

TEST(ReadOffset, OverflowStaysOutOfRangeInsteadOfWrapping) {
    // 4294967296 + 5 would wrap to 5 in 32-bit arithmetic.
    const char* huge[] = {"4294967301", "2147483648", "99999999999999999999999999", "4294967424"};
    // Each value above 2147483647 must read as larger than it, never wrapped into range.
    for (const char* text : huge) EXPECT_GT(read_offset(text), 2147483647) << text;
    EXPECT_LT(read_offset("-4294967301"), -2147483647);
}
