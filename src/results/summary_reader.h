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
    summary_overflow,
    summary_no_events,  // a unit of an across merge with no qualifying event: it has no mean
    summary_difference  // a difference summary, where only an across merge takes one
};

// Clears the merged totals (the summary's counts and the sums of stats.h).
void start_merge();

// Parses `length` bytes of a summary and adds its counts and sums into the
// merged totals. The first summary added sets the window, the rate and the
// settings of the epoch options (all off in a summary that names none);
// every later one must have the same. A summary that is refused may have
// been added in part: the merge ends there.
summary_verdict add_summary(const char* text, size_t length);

// An across merge (across.h) notes each summary as a unit beside adding it:
// a summary's mean at every position from its own sums, or a difference
// summary's (difference.h) stated means, its sides' counts added into
// difference_sides. Its units are all difference summaries or none.

// Once every summary is added: the merged sums, sign balances and baseline
// sums, added in 128 bits, into the totals of stats.h and epochs.h;
// summary_overflow when one of them leaves 64 bits.
summary_verdict finish_merge();

// Clears the merged totals for another summary of the same window, rate and
// settings as those read so far: the second side of a difference.
void start_next_side();
