/*
 * Writes the summary as CSV: a header, then two rows for each window position, channel 1 then
 * channel 2. The header and each row choose their columns from the same two flags,
 * difference_result and across_merge, so the columns line up. Every cell after the first is
 * written with its own leading comma, and each row ends with LF.
 */
#include "results/table.h"

#include "results/across.h"
#include "results/difference.h"
#include "results/exact.h"
#include "results/numbers.h"
#include "results/summary.h"
#include "stats/report_pieces.h"

// The comma comes before the value, so only the index, the row's first cell, goes in without one.
static char* put_cell(char* out, int64_t value) { return put_int(put_text(out, ","), value); }

// An unknown moment leaves the cell empty, not missing, so later columns keep their places.
static char* put_moment_cell(char* out, bool known, double value) {
    out = put_text(out, ",");
    return known ? put_decimal(out, value) : out;
}

// The index, the offset, with a rate the time, and the channel.
static char* put_row_start(char* out, int j, int channel) {
    // Offsets count from the position ofs_to, which gets offset 0. With ofs_to 100, position 0
    // gets offset -100.
    int offset = j - summary.ofs_to;
    out = put_cell(put_int(out, j), offset);
    if (summary.rate > 0) out = put_decimal(put_text(out, ","), nearest_time(offset, summary.rate));
    return put_cell(out, channel);
}

// The units, and their statistics at the position.
static char* put_across_cells(char* out, int j, int channel) {
    out = put_cell(out, across_units);
    for (int which = 0; which < ACROSS_STATISTICS; which++) {
        bool known = false;
        double value = across_statistic(across_at(channel, j), which, &known);
        out = put_moment_cell(out, known, value);
    }
    return out;
}

static char* put_pooled_row(char* out, int j, int channel) {
    out = put_cell(put_row_start(out, j, channel), summary.events);
    out = put_cell(out, channel == 1 ? sum1[j] : sum2[j]);
    out = put_cell(out, channel == 1 ? sign1[j] : sign2[j]);
    // The sum of squares is a 128-bit square_total, so it is written with put_wide instead of
    // put_int.
    out = put_wide(put_text(out, ","), channel == 1 ? squares1[j] : squares2[j]);
    position_moments moments = moments_at(j, channel);
    out = put_moment_cell(out, moments.has_mean, moments.mean);
    out = put_moment_cell(out, moments.has_spread, moments.sd);
    return put_moment_cell(out, moments.has_spread, moments.se);
}

// A difference's row: its mean and se, or in an across merge of
// differences the units' statistics alone.
static char* put_difference_row(char* out, int j, int channel) {
    out = put_cell(put_row_start(out, j, channel), difference_sides[0].events);
    out = put_cell(out, difference_sides[1].events);
    // In an across merge of differences, the row stops after the two counts, and put_row appends
    // the units' statistics.
    if (across_merge) return out;
    const difference_moments& difference = difference_results[channel - 1][j];
    // The mean cell is always written; the sd cell is always empty for a difference.
    out = put_moment_cell(put_moment_cell(out, true, difference.mean), false, 0.0);
    return put_moment_cell(out, difference.has_se, difference.se);
}

static char* put_row(char* out, int j, int channel) {
    out = difference_result ? put_difference_row(out, j, channel) : put_pooled_row(out, j, channel);
    if (across_merge) out = put_across_cells(out, j, channel);
    return put_text(out, "\n");
}

static char* put_header(char* out) {
    out = put_text(out, summary.rate > 0 ? "index,offset,time," : "index,offset,");
    // These branches must match put_row's choices column for column.
    if (!difference_result) out = put_text(out, "channel,events,sum,sign,sum_of_squares,mean,sd,se");
    else if (!across_merge) out = put_text(out, "channel,minuend_events,subtrahend_events,mean,sd,se");
    else out = put_text(out, "channel,minuend_events,subtrahend_events");
    if (across_merge) out = put_text(out, ",units,across_mean,across_sd,across_se,t,p");
    return put_text(out, "\n");
}

// The most one row takes.
constexpr size_t TABLE_ROW_BYTES = 512;

char* format_table(char* out) {
    out = put_header(out);
    for (int j = 0; j < window_length; j++)
        for (int channel = 1; channel <= 2; channel++) out = put_row(report_room(out, TABLE_ROW_BYTES), j, channel);
    return out;
}
