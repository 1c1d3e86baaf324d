// Summaries read back, for the merge of many runs: the one place that
// parses JSON.
#pragma once

#include <cstddef>

enum summary_verdict {
    summary_added,
    summary_malformed,
    summary_other_window,
    summary_other_rate,
    summary_other_settings,
    summary_overflow
};

// Clears the merged totals (the summary's counts and the sums of stats.h).
void start_merge();

// Parses `length` bytes of a summary and adds its counts and sums into the
// merged totals. The first summary added sets the window, the rate and the
// settings of the epoch options (all off in a summary that names none);
// every later one must have the same. A summary that is refused may have
// been added in part: the merge ends there.
summary_verdict add_summary(const char* text, size_t length);

// Once every summary is added: the merged sums, sign balances and baseline
// sums, added in 128 bits, into the totals of stats.h and epochs.h;
// summary_overflow when one of them leaves 64 bits.
summary_verdict finish_merge();
