#include "results/summary.h"

#include "results/exact.h"
#include "results/numbers.h"

summary_counts summary = {0, 0, 0, 0, 0, 0.0, 0};

// Each moment is the double nearest to its exact value, made from the
// exact sums in whole numbers only (exact.h): the same bits on every
// processor.
position_moments moments_at(int position, int channel) {
    position_moments moments = {false, false, 0.0, 0.0, 0.0};
    int64_t count = summary.events;
    if (count < 1) return moments;
    int64_t sum = channel == 1 ? sum1[position] : sum2[position];
    square_total squares = channel == 1 ? squares1[position] : squares2[position];
    moments.has_mean = true;
    moments.mean = nearest_mean(sum, count);
    if (count < 2) return moments;
    moments.has_spread = true;
    nearest_spread(sum, squares, count, &moments.sd, &moments.se);
    return moments;
}

// ------------------------------------------------------------------ JSON

static char* put_key_int(char* out, const char* key, int64_t value) {
    return put_int(put_text(out, key), value);
}

static char* put_pair(char* out, const char* key, int64_t first, int64_t second) {
    out = put_int(put_text(out, key), first);
    return put_text(put_int(put_text(out, ", "), second), "]");
}

static char* put_squares(char* out, int position) {
    out = put_text(out, "\"sum_of_squares\": [");
    out = put_wide(out, squares1[position]);
    out = put_text(out, ", ");
    out = put_wide(out, squares2[position]);
    return put_text(out, "]");
}

static char* put_moment(char* out, bool known, double value) {
    return known ? put_decimal(out, value) : put_text(out, "null");
}

// "mean", "sd" or "se" of both channels.
static char* put_moments(char* out, const char* key, const position_moments* both, int which) {
    out = put_text(out, key);
    for (int channel = 0; channel < 2; channel++) {
        const position_moments& m = both[channel];
        bool known = which == 0 ? m.has_mean : m.has_spread;
        double value = which == 0 ? m.mean : which == 1 ? m.sd : m.se;
        out = put_text(put_moment(out, known, value), channel == 0 ? ", " : "]");
    }
    return out;
}

static char* put_position(char* out, int j) {
    int offset = j - summary.ofs_to;
    out = put_key_int(out, "  {\"index\": ", j);
    out = put_key_int(out, ", \"offset\": ", offset);
    if (summary.rate > 0) out = put_decimal(put_text(out, ", \"time\": "), nearest_time(offset, summary.rate));
    out = put_pair(out, ", \"sum\": [", sum1[j], sum2[j]);
    out = put_pair(out, ", \"sign\": [", sign1[j], sign2[j]);
    out = put_squares(put_text(out, ",\n   "), j);
    position_moments both[2] = {moments_at(j, 1), moments_at(j, 2)};
    out = put_moments(out, ", \"mean\": [", both, 0);
    out = put_moments(put_text(out, ",\n   "), "\"sd\": [", both, 1);
    out = put_moments(out, ", \"se\": [", both, 2);
    return put_text(out, "}");
}

size_t format_summary(char* start) {
    char* out = put_key_int(start, "{\"format\": \"kordanix-summary\", \"version\": ", SUMMARY_VERSION);
    out = put_key_int(out, ",\n \"ofs_to\": ", summary.ofs_to);
    out = put_key_int(out, ", \"ofs_after\": ", summary.ofs_after);
    out = put_key_int(out, ", \"window_length\": ", window_length);
    out = put_key_int(out, ",\n \"recordings\": ", summary.recordings);
    out = put_key_int(out, ", \"kept_frames\": ", summary.kept_frames);
    out = put_key_int(out, ", \"event_frames\": ", summary.event_frames);
    out = put_key_int(out, ", \"events\": ", summary.events);
    if (summary.rate > 0) out = put_decimal(put_text(out, ", \"rate\": "), summary.rate);
    out = put_text(out, ",\n \"positions\": [");
    for (int j = 0; j < window_length; j++) out = put_position(put_text(out, j == 0 ? "\n" : ",\n"), j);
    return static_cast<size_t>(put_text(out, "]}\n") - start);
}
