// Summaries read back, for the merge of many runs: what a summary must hold,
// checked and added up. Its JSON text is read in summary_stream.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stats/stats.h"

enum summary_verdict {
    summary_added,
    summary_malformed,
    summary_other_window,
    summary_other_rate,
    summary_other_settings,
    summary_overflow,
    summary_no_events,   // a unit of an across merge with no qualifying event: it has no mean
    summary_difference,  // a difference summary, where only an across merge takes one
    summary_not_read     // a read error in its text
};

// Clears the merged totals (the summary's counts and the sums of stats.h).
void start_merge();

// A position as the tool writes it takes at most about 1,300 bytes, with
// its across statistics; formatted anew by another program (indented, say)
// a few times more. A text longer than four times that for every position
// of the widest window, and a little for the keys around them, is not a
// summary: reading stops there, so endless input ends too.
constexpr int64_t SUMMARY_TEXT_LIMIT = int64_t{WINDOW_CAPACITY} * 4 * 1300 + 65536;

// Where a summary's text comes from: up to `size` bytes into `out`; the
// number of bytes read, 0 at the end, -1 on a read error.
typedef int64_t (*summary_source)(char* out, size_t size);

// Moves `source` back to the start of its text; false when it cannot.
typedef bool (*summary_rewind)();

// Reads a summary from `source` to its end, piece by piece (a summary of
// any window in the same memory: summary_stream.h), and adds its counts
// and sums into the merged totals. Its keys may come in any order, so its
// positions are held until the rest of the text is read and checked; with
// a `rewind`, only the first few are held, and the positions of a longer
// window are read again once the rest is checked, so that a merge holds
// none of the widest window's. The first summary added sets the
// window, the rate and the settings of the epoch options (all off in a
// summary that names none); every later one must have the same. A summary
// that is refused may have been added in part: the merge ends there. A
// read error is summary_not_read, whatever the text read before it.
summary_verdict add_summary_from(summary_source source, summary_rewind rewind = nullptr);

// The same from `length` bytes in memory.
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
