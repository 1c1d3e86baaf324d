// The command line: the mode chosen by the number of arguments, and the
// reading of the two window offsets.
#pragma once

#include <cstdint>

enum run_mode { no_mode, filter_mode, marker_mode, statistics_mode, merge_mode, difference_mode };

// The mode for this many arguments after the program name.
run_mode mode_for(int argument_count);

// Read for a text that is not a whole number.
constexpr int64_t NOT_A_NUMBER = INT64_MIN;

// Reads a whole decimal number: white space, one optional sign, one or
// more digits, white space; anything else is NOT_A_NUMBER. A value past
// the signed 32-bit range reads as one just beyond it, never wrapped into
// range.
int64_t read_offset(const char* text);
