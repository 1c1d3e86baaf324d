// Event-triggered statistics: windows of kept frames around every event,
// summed position by position, and the two reports made of the sums.
#pragma once

#include <cstddef>
#include <cstdint>

// Each offset of a window: at most OFFSET_LIMIT frames, or with
// --long-window at most LONG_OFFSET_LIMIT, so a window holds up to
// WINDOW_CAPACITY positions.
constexpr int OFFSET_LIMIT = 128;
constexpr int LONG_OFFSET_LIMIT = 16384;
constexpr int WINDOW_CAPACITY = 2 * LONG_OFFSET_LIMIT;
constexpr int32_t PEAK_LEVEL = 32000;

// Sums per window position. 64-bit, so no number of events can wrap them.
extern int64_t sum1[WINDOW_CAPACITY];
extern int64_t sum2[WINDOW_CAPACITY];
extern int64_t sign1[WINDOW_CAPACITY];
extern int64_t sign2[WINDOW_CAPACITY];
extern int window_length;

// The sums are made as the kept frames stream by, piece after piece. An
// event at kept index v (counting all kept frames from 0) qualifies when
// v > ofs_to and v + ofs_after < the number of kept frames: its window of
// kept frames v - ofs_to to v + ofs_after - 1 is added once kept frame
// v + ofs_after has arrived. Events still waiting at the end never qualify.

// What a summary of the run needs beyond the four sums. The event count is
// always made (it costs one addition a batch); the sums of squared samples
// and the count of event frames only when start_accumulation is asked for
// them, so the plain statistics run pays nothing for them. A square is at
// most 2^30: 128 bits hold the sum of any number of them.
typedef unsigned __int128 square_total;
extern square_total squares1[WINDOW_CAPACITY];  // sums of squared channel-1 samples
extern square_total squares2[WINDOW_CAPACITY];
extern int64_t qualifying_events;  // events whose windows were added (N)
extern int64_t event_frames;       // kept frames with EVENT_FLAG, when squares are made

// What a run sums beyond the plain windows, as the options ask; all off by
// default, and then the plain path runs as it always has.
struct epoch_settings {
    bool clear_flags;  // channel 1 summed with KEEP_FLAG and EVENT_FLAG cleared
    bool contiguous;   // windows over a dropout in the recording skipped
    int reject[2];     // per channel, the largest peak-to-peak range kept; 0: no limit
    bool baseline;     // the sums that correct each window by its own pre-event mean
};
// The most windows summed at a time, as one batch (with the baseline's
// products, WEIGHTED_BATCH). The lanes of a batch are added to the 64- and
// 128-bit sums once per batch: the more windows a batch holds, the less
// that costs each one.
constexpr int EVENT_BATCH = 4096;

// Sets every per-position sum, sign balance and sum of squares to 0. Only
// the first window_length positions are cleared: whatever sets the sums
// keeps to the window's positions, and window_length changes only once
// they are cleared (every position beyond it is 0).
void clear_window_sums();

// Clears the sums for a window of ofs_to + ofs_after positions; with
// `with_squares`, the sums of squares and the event-frame count are made
// too.
void start_accumulation(int ofs_to, int ofs_after, bool with_squares = false,
                        const epoch_settings& settings = epoch_settings{false, false, {0, 0}, false});

// Adds what the next `count` kept frames at `kept` decide. The kept frames
// of earlier pieces that a window still needs are kept just before `kept`
// (at most KEPT_HISTORY frames; the caller leaves them as they are between
// calls), and `kept` has FRAME_SLACK readable frames after the last. With
// `next_kept`, the next piece comes to another buffer: the frames still
// needed are left before `next_kept` instead.
void accumulate_piece(uint32_t* kept, int64_t count, uint32_t* next_kept = nullptr);

// Formats the statistics table, CR LF line ends, from `out` on through the
// report's pieces (stats/report_pieces.h); returns the end of its text.
char* format_stat_table(char* out);

// The 32-bit float nearest to PEAK_LEVEL / peak (0 for a peak of 0, when
// every sum is 0), worked out in integers so that every processor gives
// the same float.
float waveform_scale(uint64_t peak);

// The float nearest to numerator / divisor, halfway cases to the even
// significand; 0 when either is 0.
float nearest_float_quotient(uint64_t numerator, uint64_t divisor);

// The window_length frames of the summed window scaled to PEAK_LEVEL, from
// `out` on through the report's pieces; returns the end of its bytes.
char* format_waveform(char* out);
