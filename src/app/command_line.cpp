/*
 * Picks the run mode from the argument count and reads window offsets by hand, so that overlong
 * digit strings saturate instead of overflowing.
 */
#include "app/command_line.h"

// Four or more than five arguments fall to no_mode; merge and difference modes never come from
// here.
run_mode mode_for(int argument_count) {
    switch (argument_count) {
    case 2: return filter_mode;
    case 3: return marker_mode;
    case 5: return statistics_mode;
    default: return no_mode;
    }
}

static bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
static bool is_digit(char c) { return c >= '0' && c <= '9'; }

int64_t read_offset(const char* text) {
    constexpr int64_t beyond_int32 = int64_t{1} << 31;
    while (is_space(*text)) text++;
    bool negative = *text == '-';
    if (*text == '+' || *text == '-') text++;
    if (!is_digit(*text)) return NOT_A_NUMBER;
    int64_t value = 0;
    for (; is_digit(*text); text++) {
        value = value * 10 + (*text - '0');
        // Clamping on every digit keeps value at most 2^31 * 10 + 9, so no int64 overflow;
        // "99999999999" ends as 2147483648.
        if (value > beyond_int32) value = beyond_int32;
    }
    while (is_space(*text)) text++;
    if (*text != '\0') return NOT_A_NUMBER;
    return negative ? -value : value;
}
