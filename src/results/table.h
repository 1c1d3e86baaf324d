// The summary as a CSV table, for R, pandas and spreadsheets: one row per
// window position and channel, a header row, LF line ends, "." decimals,
// the same bytes on every platform and in every locale.
#pragma once

#include <cstddef>

#include "stats/stats.h"

// Room for the table of a window of WINDOW_CAPACITY positions.
constexpr size_t TABLE_BYTES = 160 + WINDOW_CAPACITY * 2 * 512;

// Writes the table into `out`; returns its length. Columns: index, offset,
// time (with a rate only), channel, events, sum, sign, sum_of_squares,
// mean, sd, se; a cell is empty where the summary has null. A difference
// has minuend_events and subtrahend_events for events to se, and mean, sd
// (empty) and se of the difference. An across merge adds units,
// across_mean, across_sd, across_se, t and p; of differences, after the
// two counts.
size_t format_table(char* out);
