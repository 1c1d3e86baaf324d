// A run's summary: the window, the counts and every exact sum that a mean
// and a spread per window position are made of. A statistics run fills it
// from the accumulation; a merge adds many summaries into it. Both write
// the same reports from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stats/stats.h"

// The counts beside the per-position sums (sum1, sum2, sign1, sign2,
// squares1, squares2 and window_length in stats.h).
struct summary_counts {
    int ofs_to;
    int ofs_after;
    int64_t kept_frames;
    int64_t event_frames;
    int64_t events;  // N, the qualifying events
    double rate;     // frames per second; 0 when not given
    int64_t recordings;  // 1 for a run, the sum of the summaries' for a merge
};
extern summary_counts summary;

// The summary format's version: 2 holds the count of recordings.
constexpr int SUMMARY_VERSION = 2;

// Rates from one frame in 11 days to a trillion frames a second: every time
// of a window, in seconds or milliseconds, is then a finite number.
constexpr double RATE_LOWEST = 1e-6;
constexpr double RATE_HIGHEST = 1e12;
constexpr bool rate_in_range(double rate) { return rate >= RATE_LOWEST && rate <= RATE_HIGHEST; }

// Mean, sample standard deviation and standard error of one channel at
// one window position, from the exact sums. has_mean needs N >= 1,
// has_spread N >= 2.
struct position_moments {
    bool has_mean;
    bool has_spread;
    double mean;
    double sd;
    double se;
};
position_moments moments_at(int position, int channel);

// Writes the JSON summary from `out` on (the start of a report:
// stats/report_pieces.h), position by position through the report's
// pieces; returns the end of its text.
char* format_summary(char* out);

// Room for the SVG plot, whatever the window. Each of its six lines (a
// channel's curve and its band's two edges) keeps at most four points of
// each of the plot area's PLOT_COLUMNS pixel columns, each point at most
// PLOT_POINT_BYTES ("123.45,678.91 "); windows of up to PLOT_DOTTED_WINDOW
// positions add a dot of at most PLOT_DOT_BYTES for each; the rest (axes,
// ticks, titles, legend) takes at most PLOT_FRAME_BYTES.
constexpr int PLOT_COLUMNS = 661;
constexpr int PLOT_DOTTED_WINDOW = 64;
constexpr size_t PLOT_POINT_BYTES = 14;
constexpr size_t PLOT_DOT_BYTES = 48;
constexpr size_t PLOT_FRAME_BYTES = 24 * 1024;
constexpr size_t PLOT_BYTES =
    PLOT_FRAME_BYTES + 2 * (3 * 4 * PLOT_COLUMNS * PLOT_POINT_BYTES + PLOT_DOTTED_WINDOW * PLOT_DOT_BYTES);

// Writes the SVG picture of the average window into `out`; returns its
// length.
size_t format_plot(char* out);
