#include "results/table.h"

#include "results/exact.h"
#include "results/numbers.h"
#include "results/summary.h"

static char* put_cell(char* out, int64_t value) { return put_int(put_text(out, ","), value); }

static char* put_moment_cell(char* out, bool known, double value) {
    out = put_text(out, ",");
    return known ? put_decimal(out, value) : out;
}

static char* put_row(char* out, int j, int channel) {
    int offset = j - summary.ofs_to;
    out = put_cell(put_int(out, j), offset);
    if (summary.rate > 0) out = put_decimal(put_text(out, ","), nearest_time(offset, summary.rate));
    out = put_cell(put_cell(out, channel), summary.events);
    out = put_cell(out, channel == 1 ? sum1[j] : sum2[j]);
    out = put_cell(out, channel == 1 ? sign1[j] : sign2[j]);
    out = put_wide(put_text(out, ","), channel == 1 ? squares1[j] : squares2[j]);
    position_moments moments = moments_at(j, channel);
    out = put_moment_cell(out, moments.has_mean, moments.mean);
    out = put_moment_cell(out, moments.has_spread, moments.sd);
    out = put_moment_cell(out, moments.has_spread, moments.se);
    return put_text(out, "\n");
}

size_t format_table(char* start) {
    char* out = put_text(start, summary.rate > 0 ? "index,offset,time," : "index,offset,");
    out = put_text(out, "channel,events,sum,sign,sum_of_squares,mean,sd,se\n");
    for (int j = 0; j < window_length; j++)
        for (int channel = 1; channel <= 2; channel++) out = put_row(out, j, channel);
    return static_cast<size_t>(out - start);
}
