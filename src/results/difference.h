// A difference summary: the mean of one summary (the minuend) less that of
// another (the subtrahend) at every window position, with the standard
// error of the difference, sqrt(se1^2 + se2^2), each the double nearest to
// its exact value. It has no sums: it is one unit of a paired contrast,
// which an across merge of such summaries (one per subject) tests.
#pragma once

#include <cstdint>

#include "stats/stats.h"

// True while the results are a difference: of a --difference run, or of
// an across merge of difference summaries.
extern bool difference_result;

// The counts of each side: [0] the minuend's, [1] the subtrahend's (of an
// across merge, added over its units).
struct side_counts {
    int64_t recordings;
    int64_t kept_frames;
    int64_t event_frames;
    int64_t events;
    int64_t skipped_for_dropout;
    int64_t skipped_for_amplitude;
};
extern side_counts difference_sides[2];

// The difference at a position of a channel, made by finish_difference.
struct difference_moments {
    bool has_se;  // both sides have two events at least
    double mean;
    double se;
};
extern difference_moments difference_results[2][WINDOW_CAPACITY];  // [channel - 1][position]

// The kept frames of both sides, for the final message.
int64_t sides_kept_frames();

// Takes the totals of the summary just read (summary.h, stats.h, epochs.h)
// as side 0 or 1; the sides' window and settings are the same. Side 1's
// sums are read from the totals themselves, which must stay as they are
// until finish_difference.
void take_side(int side);

// Once both sides are taken: the difference at every position. Each side
// has one event at least.
void finish_difference();
