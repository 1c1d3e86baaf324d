// The summary as a CSV table, for R, pandas and spreadsheets: one row per
// window position and channel, a header row, LF line ends, "." decimals,
// the same bytes on every platform and in every locale.
#pragma once

#include <cstddef>

#include "stats/stats.h"

// Writes the table from `out` on (the start of a report:
// stats/report_pieces.h), row by row through the report's pieces; returns
// the end of its text. Columns: index, offset,
// time (with a rate only), channel, events, sum, sign, sum_of_squares,
// mean, sd, se; a cell is empty where the summary has null. A difference
// has minuend_events and subtrahend_events for events to se, and mean, sd
// (empty) and se of the difference. An across merge adds units,
// across_mean, across_sd, across_se, t and p; of differences, after the
// two counts.
char* format_table(char* out);
