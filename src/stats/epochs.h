// The options that choose which windows a run sums and with which values,
// event by event, and the sums that correct each window by its baseline.
#pragma once

#include <cstdint>

#include "stats/stats.h"
#include "stats/window_lanes.h"

extern epoch_settings epochs;
bool asks_epochs(const epoch_settings& settings);

// What of each frame is summed: all of it, or (with --clear-flags) all but
// KEEP_FLAG and EVENT_FLAG.
uint32_t summed_bits_of(const epoch_settings& settings);

// Events skipped, by cause: a dropout inside the window (--contiguous), a
// range beyond the limit (--reject; never counted for a window already
// skipped for a dropout). Skipped windows are not summed, and not in N.
extern int64_t skipped_for_dropout;
extern int64_t skipped_for_amplitude;

// With --baseline, per channel: the sums over the summed windows of B, the
// sum of a window's ofs_to samples before the event, and of B squared; per
// position, the sums of sample times B. Exact for any number of events.
typedef __int128 product_total;
extern int64_t baseline_sum[2];
extern square_total baseline_squares[2];
extern product_total products1[WINDOW_CAPACITY];
extern product_total products2[WINDOW_CAPACITY];

// Clears the skipped counts and the baseline sums, the products of the
// first `positions` positions.
void clear_epoch_sums(int positions);

// Takes the settings for a window of ofs_to + ofs_after positions. The
// baseline sums are kept only when `results_wanted`: only the summary, the
// plot and the table show them.
void start_epochs(const epoch_settings& settings, int ofs_to, int ofs_after, bool results_wanted);

// Whether the windows must be decided one by one (take_epochs): to skip
// some, or to keep their baseline sums.
bool epochs_decided_one_by_one();

// How many pieces note_dropouts may run ahead of accumulate_piece: the
// pieces noted and not yet accumulated, the one being accumulated among
// them (a group's pieces, on two threads).
constexpr int64_t DROPOUT_PIECES_AHEAD = 2;

// With --contiguous, where the keep filter may note each piece's keep flags
// as bits (keep_flagged's keep_words), else null; and for each piece, in
// order, before its kept frames are accumulated: notes from those bits of
// its `count` frames which kept frames follow an unkept one. The bits may
// be noted anywhere else as well (the run's thread notes them in its slots
// for the worker).
uint64_t* dropout_keep_words();
void note_dropouts(const uint64_t* keep_words, int64_t count);

// Decides the `count` windows that one scan found, at frames + starts[e]
// (frames[0] is kept index `base`), in order: the skipped ones are counted
// by cause and dropped from `starts`, and the baseline sums of those left
// are added. Returns how many are left.
int take_epochs(const uint32_t* frames, int64_t base, int64_t* starts, int count);

// Keeps the baseline sums of the `count` windows from `taken` on of those
// take_epochs left as the weights of the windows from place `slot` on of
// the batch.
void place_epochs(int taken, int count, int slot);
// The most windows a batch holds: WEIGHTED_BATCH when their weights are
// kept, else EVENT_BATCH.
int epoch_batch_limit();

// The weights of the batch's `count` taken windows (their baseline sums)
// when the baseline sums are kept, else null; and the products of
// positions first to first + LANES - 1 (those of the window) added to the
// totals.
const window_weights* baseline_weights(int count);
void add_baseline_products(int first, const lane_products& lanes);
