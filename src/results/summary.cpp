/*
 * Writes the summary of a run or a merge as JSON text, and works out each window position's mean,
 * sd and se. Each put_ helper takes the write pointer and returns it just past what it wrote, so
 * calls chain and nest. format_summary writes the header, then the settings, then either the
 * difference counts or the pooled counts, then one object for each position from 0 to
 * window_length - 1. It reads shared state filled elsewhere (summary, the sums, squares and
 * products, epochs, across_merge, difference_result), so that state must be complete before
 * format_summary is called.
 */
#include "results/summary.h"

#include "results/across.h"
#include "results/difference.h"
#include "results/exact.h"
#include "results/numbers.h"
#include "stats/epochs.h"
#include "stats/report_pieces.h"

// moments_at and every formatter below read this shared record, which starts with every count at
// zero.
summary_counts summary = {0, 0, 0, 0, 0, 0.0, 0};

// Each moment is the double nearest to its exact value, made from the
// exact sums in whole numbers only (exact.h): the same bits on every
// processor.
position_moments moments_at(int position, int channel) {
    position_moments moments = {false, false, 0.0, 0.0, 0.0};
    int64_t count = summary.events;
    // With no events, no moment is known, so both flags stay false and each moment is written as
    // null.
    if (count < 1) return moments;
    int64_t sum = channel == 1 ? sum1[position] : sum2[position];
    square_total squares = channel == 1 ? squares1[position] : squares2[position];
    moments.has_mean = true;
    // An sd needs at least two events: with one event, has_mean is true but sd and se stay 0.0 and
    // are written as null.
    moments.has_spread = count >= 2;
    // Baseline correction also uses the baseline sums and this position's sum of products; channel
    // is 1 or 2, so channel - 1 indexes the two baseline arrays.
    if (epochs.baseline) {
        baseline_sums baseline = {summary.ofs_to, baseline_sum[channel - 1], baseline_squares[channel - 1],
                                  channel == 1 ? products1[position] : products2[position]};
        moments.mean = nearest_corrected_mean(sum, count, baseline);
        if (moments.has_spread) nearest_corrected_spread(sum, squares, count, baseline, &moments.sd, &moments.se);
        return moments;
    }
    moments.mean = nearest_mean(sum, count);
    if (moments.has_spread) nearest_spread(sum, squares, count, &moments.sd, &moments.se);
    return moments;
}

// ------------------------------------------------------------------ JSON

static char* put_key_int(char* out, const char* key, int64_t value) {
    // Writes the key, then the value: key ", \"events\": " with value 12 gives `, "events": 12`.
    return put_int(put_text(out, key), value);
}

// The key carries the opening bracket and this helper writes the closing one: key ", \"sum\": ["
// with 3 and -1 gives `, "sum": [3, -1]`.
static char* put_pair(char* out, const char* key, int64_t first, int64_t second) {
    out = put_int(put_text(out, key), first);
    return put_text(put_int(put_text(out, ", "), second), "]");
}

static char* put_wide_pair(char* out, const char* key, square_total first, square_total second) {
    out = put_wide(put_text(out, key), first);
    return put_text(put_wide(put_text(out, ", "), second), "]");
}

static char* put_products(char* out, int position) {
    out = put_signed_wide(put_text(out, ", \"sum_of_products\": ["), products1[position]);
    return put_text(put_signed_wide(put_text(out, ", "), products2[position]), "]");
}

static char* put_squares(char* out, int position) {
    out = put_text(out, "\"sum_of_squares\": [");
    out = put_wide(out, squares1[position]);
    out = put_text(out, ", ");
    out = put_wide(out, squares2[position]);
    return put_text(out, "]");
}

// An unknown moment is written as null, never as its placeholder value.
static char* put_moment(char* out, bool known, double value) {
    return known ? put_decimal(out, value) : put_text(out, "null");
}

// "mean", "sd" or "se" of both channels.
static char* put_moments(char* out, const char* key, const position_moments* both, int which) {
    out = put_text(out, key);
    for (int channel = 0; channel < 2; channel++) {
        const position_moments& m = both[channel];
        // which is 0 for the mean, 1 for the sd and 2 for the se; the sd and the se share the
        // has_spread flag.
        bool known = which == 0 ? m.has_mean : m.has_spread;
        double value = which == 0 ? m.mean : which == 1 ? m.sd : m.se;
        out = put_text(put_moment(out, known, value), channel == 0 ? ", " : "]");
    }
    return out;
}

// "across": the statistics of the units at position j.
static char* put_across(char* out, int j) {
    // KEYS[which] labels the value across_statistic returns for the same which, so the order here
    // must agree with that numbering.
    static const char* const KEYS[ACROSS_STATISTICS] = {"\"mean\": [", ", \"sd\": [", ", \"se\": [", ", \"t\": [",
                                                        ", \"p\": ["};
    out = put_text(out, ",\n   \"across\": {");
    for (int which = 0; which < ACROSS_STATISTICS; which++) {
        out = put_text(out, KEYS[which]);
        for (int channel = 0; channel < 2; channel++) {
            bool known = false;
            // Loop channels 0 and 1 are channels 1 and 2 of across_at.
            double value = across_statistic(across_at(channel + 1, j), which, &known);
            out = put_text(put_moment(out, known, value), channel == 0 ? ", " : "]");
        }
    }
    return put_text(out, "}");
}

// The index, the offset and, with a rate, the time of position j.
static char* put_position_start(char* out, int j) {
    // Offsets count from ofs_to, so earlier positions are negative: with ofs_to 10, position 7 has
    // offset -3.
    int offset = j - summary.ofs_to;
    out = put_key_int(out, "  {\"index\": ", j);
    out = put_key_int(out, ", \"offset\": ", offset);
    // Without a positive rate the time key is left out entirely, not written as null.
    if (summary.rate > 0) out = put_decimal(put_text(out, ", \"time\": "), nearest_time(offset, summary.rate));
    return out;
}

static char* put_position(char* out, int j) {
    out = put_position_start(out, j);
    out = put_pair(out, ", \"sum\": [", sum1[j], sum2[j]);
    out = put_pair(out, ", \"sign\": [", sign1[j], sign2[j]);
    out = put_squares(put_text(out, ",\n   "), j);
    // Products are written only under baseline correction, the only case in which moments_at uses
    // them.
    if (epochs.baseline) out = put_products(out, j);
    // Both channels' moments are computed once and shared by the three put_moments calls below.
    position_moments both[2] = {moments_at(j, 1), moments_at(j, 2)};
    out = put_moments(out, ", \"mean\": [", both, 0);
    out = put_moments(put_text(out, ",\n   "), "\"sd\": [", both, 1);
    out = put_moments(out, ", \"se\": [", both, 2);
    if (across_merge) out = put_across(out, j);
    return put_text(out, "}");
}

// A difference's position: its mean and se (its sd is null), or in an
// across merge of differences the units' statistics alone.
static char* put_difference_position(char* out, int j) {
    out = put_position_start(out, j);
    // In an across merge the per-difference means and se are not written, and the object closes
    // right after the across block.
    if (across_merge) return put_text(put_across(out, j), "}");
    const difference_moments* both[2] = {&difference_results[0][j], &difference_results[1][j]};
    out = put_decimal(put_text(out, ", \"mean\": ["), both[0]->mean);
    // A difference's mean is always written, with no known flag, while its sd is always null.
    out = put_text(put_decimal(put_text(out, ", "), both[1]->mean), "], \"sd\": [null, null]");
    out = put_moment(put_text(out, ", \"se\": ["), both[0]->has_se, both[0]->se);
    return put_text(put_moment(put_text(out, ", "), both[1]->has_se, both[1]->se), "]}");
}

// The options that chose and corrected the windows: a merge takes only
// summaries made with the same.
static char* put_settings(char* out) {
    out = put_text(out, ",\n \"clear_flags\": ");
    out = put_text(out, epochs.clear_flags ? "true" : "false");
    out = put_text(put_text(out, ", \"contiguous\": "), epochs.contiguous ? "true" : "false");
    out = put_text(out, ", \"reject\": ");
    // When both rejection limits are zero, null is written; if either is nonzero, the pair is
    // written.
    out = epochs.reject[0] == 0 && epochs.reject[1] == 0 ? put_text(out, "null")
                                                           : put_pair(out, "[", epochs.reject[0], epochs.reject[1]);
    return put_text(put_text(out, ", \"baseline\": "), epochs.baseline ? "true" : "false");
}

// The counts of a run or a pooled merge, and the baseline sums.
static char* put_pooled_counts(char* out) {
    out = put_key_int(out, ",\n \"recordings\": ", summary.recordings);
    // The units count appears only in an across merge.
    if (across_merge) out = put_key_int(out, ", \"units\": ", across_units);
    out = put_key_int(out, ", \"kept_frames\": ", summary.kept_frames);
    out = put_key_int(out, ", \"event_frames\": ", summary.event_frames);
    out = put_key_int(out, ", \"events\": ", summary.events);
    if (summary.rate > 0) out = put_decimal(put_text(out, ", \"rate\": "), summary.rate);
    out = put_key_int(put_text(out, ",\n \"skipped\": {"), "\"dropout\": ", skipped_for_dropout);
    out = put_text(put_key_int(out, ", \"amplitude\": ", skipped_for_amplitude), "}");
    // The baseline sums are written only under baseline correction, matching the products that
    // put_position writes.
    if (epochs.baseline) {
        out = put_pair(out, ", \"baseline_sum\": [", baseline_sum[0], baseline_sum[1]);
        out = put_wide_pair(out, ", \"baseline_sum_of_squares\": [", baseline_squares[0], baseline_squares[1]);
    }
    return out;
}

// The counts of one side of a difference.
static char* put_side(char* out, const char* key, const side_counts& side) {
    out = put_key_int(put_text(out, key), "{\"recordings\": ", side.recordings);
    out = put_key_int(out, ", \"kept_frames\": ", side.kept_frames);
    out = put_key_int(out, ", \"event_frames\": ", side.event_frames);
    out = put_key_int(out, ", \"events\": ", side.events);
    out = put_key_int(out, ", \"skipped\": {\"dropout\": ", side.skipped_for_dropout);
    return put_text(put_key_int(out, ", \"amplitude\": ", side.skipped_for_amplitude), "}}");
}

static char* put_difference_counts(char* out) {
    out = put_text(out, ",\n \"difference\": true");
    if (across_merge) out = put_key_int(out, ", \"units\": ", across_units);
    // difference_sides[0] is written as the minuend and difference_sides[1] as the subtrahend.
    out = put_side(out, ",\n \"minuend\": ", difference_sides[0]);
    out = put_side(out, ",\n \"subtrahend\": ", difference_sides[1]);
    if (summary.rate > 0) out = put_decimal(put_text(out, ", \"rate\": "), summary.rate);
    return out;
}

// The most one position takes, its across statistics too.
constexpr size_t SUMMARY_POSITION_BYTES = 1280;

char* format_summary(char* out) {
    out = put_key_int(out, "{\"format\": \"kordanix-summary\", \"version\": ", SUMMARY_VERSION);
    out = put_key_int(out, ",\n \"ofs_to\": ", summary.ofs_to);
    out = put_key_int(out, ", \"ofs_after\": ", summary.ofs_after);
    out = put_key_int(out, ", \"window_length\": ", window_length);
    out = put_settings(out);
    out = difference_result ? put_difference_counts(out) : put_pooled_counts(out);
    out = put_text(out, ",\n \"positions\": [");
    for (int j = 0; j < window_length; j++) {
        // Before each position, report_room is asked for SUMMARY_POSITION_BYTES, enough for one
        // whole position object; the first object is preceded by a newline alone, and each later
        // one by a comma and a newline.
        out = put_text(report_room(out, SUMMARY_POSITION_BYTES), j == 0 ? "\n" : ",\n");
        out = difference_result ? put_difference_position(out, j) : put_position(out, j);
    }
    // Closes the positions array and the outer object, ends the text with a newline, and returns
    // the pointer just past it.
    return put_text(out, "]}\n");
}
