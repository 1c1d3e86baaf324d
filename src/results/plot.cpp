// The SVG picture of the average window: one panel per channel, stacked and
// sharing the time axis, each with its own value axis; in each, the
// channel's mean against the offset from the event, a band of one standard
// error either side of it and a line at the event; N in the title. An
// across merge draws the units' mean and its standard error across units,
// with K in the title; a difference draws the difference and its standard
// error, with a line at zero.
//
// The same summary gives the same bytes on every platform. A coordinate is
// made from the summary's doubles by subtraction, addition and division
// (no product that could round is ever added to anything, so whether a
// compiler fuses multiply-adds changes nothing), rounded to a hundredth of
// a pixel and written with integers; tick labels are written from their
// exact digits.
//
// How a coordinate is made, for anyone reading a plot back: each panel is
// a <g class="panel" id="panel-C"> holding a rect of class "plot-area".
// Across, the area runs from the window's first position to its last (or
// on to the event, 0, where the window ends before it); up, the first
// tick lies on the area's bottom edge and the last on its top edge. A
// value maps linearly between them. Each tick is a <g> of
// class "x-tick" (under the bottom panel) or "y-tick" holding its line and
// its label.
//
// A curve or a band's edge keeps every position, except where positions
// fall within one pixel column (windows wider than the area has columns):
// there it keeps the column's first and last point and its highest and
// lowest, in the window's order, so no peak is lost and the line enters
// and leaves each column where it should. Each line then has at most four
// points a column, whatever the window, and PLOT_BYTES holds the largest
// plot.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "results/across.h"
#include "results/difference.h"
#include "results/numbers.h"
#include "stats/epochs.h"
#include "results/summary.h"

// The canvas and the panels' plot areas, in pixels: the panels share the
// left and right edges; each has its top, and its bottom PANEL_HEIGHT
// below.
constexpr int CANVAS_WIDTH = 800;
constexpr int CANVAS_HEIGHT = 600;
constexpr int AREA_LEFT = 110;
constexpr int AREA_RIGHT = 770;
constexpr int PANEL_HEIGHT = 196;
constexpr int PANEL_TOPS[2] = {76, 300};
constexpr int AREA_BOTTOM = PANEL_TOPS[1] + PANEL_HEIGHT;  // the bottom panel's
static_assert(AREA_RIGHT - AREA_LEFT + 1 == PLOT_COLUMNS, "summary.h sizes the plot by the area's columns");
static_assert(CANVAS_WIDTH < 1000 && CANVAS_HEIGHT < 1000, "a coordinate is at most PLOT_COORDINATE_BYTES");

static int panel_top(int channel) { return PANEL_TOPS[channel - 1]; }
static int panel_bottom(int channel) { return PANEL_TOPS[channel - 1] + PANEL_HEIGHT; }

// At most this many tick steps span the drawn values: across, the ticks
// within the window; up, rounded out to whole ticks, at most seven.
constexpr double MOST_OFFSET_STEPS = 8;
constexpr double MOST_VALUE_STEPS = 5;

static const char* const CHANNEL_COLOURS[2] = {"#1f62b4", "#d6452b"};

// The band's paint, of the panels and of the legend's swatch.
static const char* const BAND_OPACITY = "\" fill-opacity=\"0.18\" stroke=\"";
static const char* const BAND_STROKE_OPACITY = "\" stroke-opacity=\"0.35\"";

// What is drawn at position j of a channel: the mean and its se of the
// events, of the units across, or of the difference.
static position_moments drawn_at(int j, int channel) {
    if (across_merge) {
        const across_statistics& across = across_at(channel, j);
        return position_moments{across.has_mean, across.has_spread, across.mean, across.sd, across.se};
    }
    if (difference_result) {
        const difference_moments& difference = difference_results[channel - 1][j];
        return position_moments{true, difference.has_se, difference.mean, 0.0, difference.se};
    }
    return moments_at(j, channel);
}

// A mean needs an event (a unit) and a position; a spread two events (two
// units), or two on each side of a difference.
static bool draws_means() { return window_length >= 1 && drawn_at(0, 1).has_mean; }
static bool draws_bands() { return window_length >= 1 && drawn_at(0, 1).has_spread; }

// One axis: ticks at i * step for whole i from first_tick to last_tick,
// step = multiple * 10^exponent.
struct plot_axis {
    int multiple;  // 1, 2 or 5
    int exponent;
    double power;  // 10^|exponent|
    int64_t first_tick;
    int64_t last_tick;
    bool scientific;  // labels as 1.5e7: the plain ones would be too long
    // Up: tick steps per hundredth of a pixel, the first tick on the
    // bottom edge. Across: the values at the area's edges, and values per
    // hundredth of a pixel.
    double ticks_per_hundredth;
    double low;
    double high;
    double per_hundredth;
};
static plot_axis across;     // the offset, in frames or in milliseconds
static plot_axis upward[2];  // each channel's mean sample value

// ------------------------------------------------------------ the axes

// 10^|exponent|: exact up to 10^22, which is as far as any axis here needs.
static double power_of_ten(int exponent) {
    double power = 1;
    for (int i = 0; i < std::abs(exponent); i++) power *= 10;
    return power;
}

// `value` counted in tick steps from 0.
static double in_ticks(const plot_axis& axis, double value) {
    if (axis.exponent >= 0) return value / (axis.multiple * axis.power);
    return value * axis.power / axis.multiple;
}

// The value of `ticks` tick steps from 0.
static double tick_value(const plot_axis& axis, int64_t ticks) {
    double steps = static_cast<double>(ticks * axis.multiple);
    return axis.exponent >= 0 ? steps * axis.power : steps / axis.power;
}

// Gives a single value room either side, widens a range too narrow for
// tick labels of about seven significant digits, and one narrower than
// `least_span`, about its middle.
static void widen(double* low, double* high, double least_span) {
    double magnitude = std::max(std::fabs(*low), std::fabs(*high));
    double least = *high > *low ? std::max(magnitude / 1e6, 1e-9) : std::max(2.0, magnitude / 500);
    least = std::max(least, least_span);
    if (*high - *low >= least) return;
    // Halving is exact: a compiler that fuses it into the addition as a
    // multiply-add by 0.5 gives the same bits.
    double middle = *low / 2 + *high / 2;
    *low = middle - least / 2;
    *high = middle + least / 2;
}

// The ticks from low to high: rounded out to whole ticks (`outward`) or
// the whole ticks within.
static void place_ticks(plot_axis* axis, double low, double high, bool outward) {
    double first = in_ticks(*axis, low), last = in_ticks(*axis, high);
    axis->first_tick = static_cast<int64_t>(outward ? std::floor(first) : std::ceil(first));
    axis->last_tick = static_cast<int64_t>(outward ? std::ceil(last) : std::floor(last));
}

// The smallest step of 1, 2 or 5 times a power of ten (10^least_exponent
// at the least) that spans low to high in `most_steps` steps or fewer,
// counted between the ticks rounded out or within.
static void choose_step(plot_axis* axis, double low, double high, int least_exponent, double most_steps,
                        bool outward) {
    static const int MULTIPLES[3] = {1, 2, 5};
    for (int step = 0;; step++) {
        axis->exponent = least_exponent + step / 3;
        axis->multiple = MULTIPLES[step % 3];
        axis->power = power_of_ten(axis->exponent);
        double span = in_ticks(*axis, high) - in_ticks(*axis, low);
        if (outward) {
            if (span <= most_steps) return;
            continue;
        }
        // Within, there are at most `span` steps and at least `span` - 2;
        // the ticks are counted only once they are few (low <= 0 <= high
        // keeps them small).
        if (span > most_steps + 2) continue;
        place_ticks(axis, low, high, false);
        if (static_cast<double>(axis->last_tick - axis->first_tick) <= most_steps) return;
    }
}

static int digit_count(int64_t value) {
    int count = 1;
    for (value = value < 0 ? -value : value; value >= 10; value /= 10) count++;
    return count;
}

// Plain labels up to nine characters, such as -1234500 or -0.000025.
static bool labels_too_long(const plot_axis& axis) {
    int digits = std::max(digit_count(axis.first_tick * axis.multiple), digit_count(axis.last_tick * axis.multiple));
    int length = axis.exponent >= 0 ? digits + axis.exponent : std::max(digits, 1 - axis.exponent) + 1;
    return length > 9;
}

// Fits a value axis to the values from low to high, along `length`
// pixels: its ticks rounded out, the first on the bottom edge, the last on
// the top.
static void fit_axis(plot_axis* axis, double low, double high, int length) {
    widen(&low, &high, 0);
    choose_step(axis, low, high, -12, MOST_VALUE_STEPS, true);
    place_ticks(axis, low, high, true);
    if (axis->last_tick == axis->first_tick) axis->last_tick++;
    axis->ticks_per_hundredth = static_cast<double>(axis->last_tick - axis->first_tick) / (length * 100);
    axis->scientific = labels_too_long(*axis);
}

// The nearest whole number, halves away from zero.
static int64_t nearest_whole(double value) {
    return value >= 0 ? static_cast<int64_t>(value + 0.5) : -static_cast<int64_t>(0.5 - value);
}

// Hundredths of a pixel, kept within `lowest` to `highest` (which only a
// rounding of the last bit could leave).
static int64_t within(double hundredths, int64_t lowest, int64_t highest) {
    if (!(hundredths > static_cast<double>(lowest))) return lowest;  // NaN too
    return std::min(nearest_whole(hundredths), highest);
}

// Coordinates of values, in hundredths of a pixel, within the plot area.
static int64_t x_at(double value) {
    return within(AREA_LEFT * 100 + (value - across.low) / across.per_hundredth, AREA_LEFT * 100, AREA_RIGHT * 100);
}
static int64_t y_of_ticks(int channel, double ticks) {
    const plot_axis& axis = upward[channel - 1];
    double along = (ticks - static_cast<double>(axis.first_tick)) / axis.ticks_per_hundredth;
    return within(panel_bottom(channel) * 100 - along, panel_top(channel) * 100, panel_bottom(channel) * 100);
}
static int64_t y_at(int channel, double value) { return y_of_ticks(channel, in_ticks(upward[channel - 1], value)); }

// The horizontal value of an offset: frames, or milliseconds with a rate.
static double offset_value(int offset) {
    if (summary.rate > 0) return static_cast<double>(int64_t{offset} * 1000) / summary.rate;
    return offset;
}

// The area runs from the window's first offset to its last, and takes in
// the event's own, 0, which lies beyond the window when ofs_after is 0;
// one frame either side of a window of the event's position alone (or of
// none). The ticks are those within, in frames (whole) or milliseconds.
static void fit_offset_axis() {
    int first = window_length >= 1 ? std::min(-summary.ofs_to, 0) : 0;
    int last = window_length >= 1 ? std::max(window_length - 1 - summary.ofs_to, 0) : 0;
    if (first == last) first--, last++;
    across.low = offset_value(first);
    across.high = offset_value(last);
    across.per_hundredth = (across.high - across.low) / ((AREA_RIGHT - AREA_LEFT) * 100);
    choose_step(&across, across.low, across.high, summary.rate > 0 ? -12 : 0, MOST_OFFSET_STEPS, false);
    across.scientific = labels_too_long(across);
}

// Every mean of the channel, and mean ± se where there is a spread, and a
// difference's zero; -1 to 1 when no event qualified.
static void fit_value_axis(int channel) {
    bool drawn = draws_means() || (!difference_result && summary.events > 0);
    double low = drawn ? HUGE_VAL : -1, high = drawn ? -HUGE_VAL : 1;
    if (difference_result) low = high = 0;
    for (int j = 0; j < window_length; j++) {
        position_moments m = drawn_at(j, channel);
        if (!m.has_mean) continue;
        low = std::min(low, m.has_spread ? m.mean - m.se : m.mean);
        high = std::max(high, m.has_spread ? m.mean + m.se : m.mean);
    }
    if (low > high) low = high = 0;  // events but no window
    fit_axis(&upward[channel - 1], low, high, PANEL_HEIGHT);
}

// ------------------------------------------------------------- numbers

// `count` digits with a decimal point `fraction` digits from the right,
// the fraction's trailing zeros left out: (15, 1) is 1.5, (25, 3) 0.025.
static char* put_pointed(char* out, const char* digits, int count, int fraction) {
    int whole = count - fraction;
    if (whole > 0) {
        memcpy(out, digits, static_cast<size_t>(whole));
        out += whole;
    } else {
        *out++ = '0';
    }
    int end = count;
    while (end > std::max(whole, 0) && digits[end - 1] == '0') end--;
    if (end <= whole) return out;
    *out++ = '.';
    for (int zero = whole; zero < 0; zero++) *out++ = '0';
    int start = std::max(whole, 0);
    memcpy(out, digits + start, static_cast<size_t>(end - start));
    return out + (end - start);
}

// Tick `tick`'s value, multiple * tick * 10^exponent, written exactly.
static char* put_tick_value(char* out, const plot_axis& axis, int64_t tick) {
    int64_t scaled = tick * axis.multiple;
    if (scaled == 0) return put_text(out, "0");
    if (scaled < 0) *out++ = '-';
    char digits[NUMBER_BYTES];
    int count = static_cast<int>(put_int(digits, scaled < 0 ? -scaled : scaled) - digits);
    if (axis.scientific) {
        out = put_pointed(out, digits, count, count - 1);
        return put_int(put_text(out, "e"), axis.exponent + count - 1);
    }
    if (axis.exponent < 0) return put_pointed(out, digits, count, -axis.exponent);
    out = put_pointed(out, digits, count, 0);
    memset(out, '0', static_cast<size_t>(axis.exponent));
    return out + axis.exponent;
}

// A coordinate in hundredths of a pixel, as pixels: 123.45, 7.05, 80.
static char* put_coordinate(char* out, int64_t hundredths) {
    if (hundredths < 0) *out++ = '-';
    char digits[NUMBER_BYTES];
    int count = static_cast<int>(put_int(digits, hundredths < 0 ? -hundredths : hundredths) - digits);
    if (count < 3) {  // 0.05 needs its leading zeros
        memmove(digits + 3 - count, digits, static_cast<size_t>(count));
        memset(digits, '0', static_cast<size_t>(3 - count));
        count = 3;
    }
    return put_pointed(out, digits, count, 2);
}

// ` name="value"` of a coordinate in hundredths of a pixel.
static char* put_attribute(char* out, const char* name, int64_t hundredths) {
    out = put_text(put_text(put_text(out, " "), name), "=\"");
    return put_text(put_coordinate(out, hundredths), "\"");
}

static char* put_point(char* out, int64_t x, int64_t y) {
    return put_coordinate(put_text(put_coordinate(out, x), ","), y);
}

static char* put_line(char* out, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
    out = put_attribute(put_attribute(put_text(out, "<line"), "x1", x1), "y1", y1);
    return put_attribute(put_attribute(out, "x2", x2), "y2", y2);
}

// ---------------------------------------------------------- the picture

static char* put_count(char* out, int64_t count, const char* one, const char* more) {
    return put_text(put_int(out, count), count == 1 ? one : more);
}

// What was done to the windows: ", flags cleared, baseline corrected".
static char* put_corrections(char* out) {
    if (epochs.clear_flags) out = put_text(out, ", flags cleared");
    return epochs.baseline ? put_text(out, ", baseline corrected") : out;
}

// "Average of N events" and what was done to the windows; "Grand average
// of K units, N events", "Grand average of K differences, N1 and N2
// events", "Difference of averages of N1 and N2 events" (what was done to
// the windows goes under these, for room).
static char* put_title_text(char* out) {
    if (across_merge) out = put_text(out, "Grand average of ");
    if (across_merge && difference_result) out = put_text(put_count(out, across_units, " difference", " differences"), ", ");
    else if (across_merge) out = put_text(put_count(out, across_units, " unit", " units"), ", ");
    else out = put_text(out, difference_result ? "Difference of averages of " : "Average of ");
    if (difference_result) out = put_text(put_int(out, difference_sides[0].events), " and ");
    int64_t events = difference_result ? difference_sides[1].events : summary.events;
    out = put_count(out, events, " event", " events");
    return across_merge || difference_result ? out : put_corrections(out);
}

// The same as a sentence, under the title of the units or a difference.
static char* put_corrections_sentence(char* out) {
    if (epochs.clear_flags) return put_text(out, epochs.baseline ? "Flags cleared, baseline corrected. " : "Flags cleared. ");
    return epochs.baseline ? put_text(out, "Baseline corrected. ") : out;
}

// The events skipped, by cause, with the options that skip them.
static char* put_skipped(char* out) {
    if (!epochs.contiguous && epochs.reject[0] == 0 && epochs.reject[1] == 0) return out;
    out = put_text(out, "Skipped: ");
    if (epochs.contiguous) out = put_text(put_int(out, skipped_for_dropout), " over a dropout");
    if (epochs.contiguous && (epochs.reject[0] > 0 || epochs.reject[1] > 0)) out = put_text(out, ", ");
    if (epochs.reject[0] > 0 || epochs.reject[1] > 0)
        out = put_text(put_int(out, skipped_for_amplitude), " beyond the amplitude limit");
    return put_text(out, ". ");
}

static char* put_header(char* out) {
    out = put_text(out, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n");
    out = put_text(out, "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\"");
    out = put_attribute(put_attribute(out, "width", CANVAS_WIDTH * 100), "height", CANVAS_HEIGHT * 100);
    out = put_text(out, " viewBox=\"0 0 ");
    out = put_int(put_text(put_int(out, CANVAS_WIDTH), " "), CANVAS_HEIGHT);
    out = put_text(out, "\" font-family=\"sans-serif\" font-size=\"12\">\n");
    out = put_title_text(put_text(out, "<title>"));
    out = put_text(out, "</title>\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n");
    return out;
}

// Across each panel, a grid line at each tick; under the bottom panel the
// ticks and their labels.
static char* put_offset_ticks(char* out, int channel) {
    for (int64_t tick = across.first_tick; tick <= across.last_tick; tick++) {
        int64_t x = x_at(tick_value(across, tick));
        out = put_line(out, x, panel_top(channel) * 100, x, panel_bottom(channel) * 100);
        out = put_text(out, " stroke=\"#e4e4e4\"/>\n");
        if (channel != 2) continue;
        out = put_line(put_text(out, "<g class=\"x-tick\">"), x, AREA_BOTTOM * 100, x, (AREA_BOTTOM + 5) * 100);
        out = put_text(out, " stroke=\"#333\"/><text");
        out = put_attribute(put_attribute(out, "x", x), "y", (AREA_BOTTOM + 19) * 100);
        out = put_text(out, " text-anchor=\"middle\">");
        out = put_text(put_tick_value(out, across, tick), "</text></g>\n");
    }
    return out;
}

// Grid lines, ticks and tick labels up the left side of a panel.
static char* put_value_ticks(char* out, int channel) {
    const plot_axis& axis = upward[channel - 1];
    for (int64_t tick = axis.first_tick; tick <= axis.last_tick; tick++) {
        int64_t y = y_of_ticks(channel, static_cast<double>(tick));
        out = put_line(out, AREA_LEFT * 100, y, AREA_RIGHT * 100, y);
        out = put_text(out, " stroke=\"#e4e4e4\"/>\n<g class=\"y-tick\">");
        out = put_line(out, (AREA_LEFT - 5) * 100, y, AREA_LEFT * 100, y);
        out = put_text(out, " stroke=\"#333\"/><text");
        out = put_attribute(put_attribute(out, "x", (AREA_LEFT - 8) * 100), "y", y + 400);
        out = put_text(out, " text-anchor=\"end\">");
        out = put_text(put_tick_value(out, axis, tick), "</text></g>\n");
    }
    return out;
}

// The line at the event, named in the top panel.
static char* put_event_line(char* out, int channel) {
    int64_t x = x_at(offset_value(0));
    out = put_line(put_text(out, "<g class=\"event\">"), x, panel_top(channel) * 100, x, panel_bottom(channel) * 100);
    out = put_text(out, " stroke=\"#555\" stroke-dasharray=\"5 3\"/>");
    if (channel != 1) return put_text(out, "</g>\n");
    bool near_right = x > (AREA_RIGHT - 50) * 100;  // the label goes left of the line there
    out = put_text(out, "<text");
    out = put_attribute(put_attribute(out, "x", near_right ? x - 400 : x + 400), "y", (panel_top(channel) + 14) * 100);
    return put_text(out, near_right ? " text-anchor=\"end\" fill=\"#555\">event</text></g>\n"
                                    : " fill=\"#555\">event</text></g>\n");
}

// A difference's line at zero, across the panel.
static char* put_zero_line(char* out, int channel) {
    int64_t y = y_at(channel, 0);
    out = put_line(put_text(out, "<g class=\"zero\">"), AREA_LEFT * 100, y, AREA_RIGHT * 100, y);
    return put_text(out, " stroke=\"#555\"/></g>\n");
}

// ` class="NAME-CHANNEL"` and the channel's colour as `paint`.
static char* put_channel_style(char* out, const char* name, int channel, const char* paint) {
    out = put_text(put_text(put_text(out, " class=\""), name), channel == 1 ? "-1\" " : "-2\" ");
    return put_text(put_text(put_text(out, paint), "=\""), CHANNEL_COLOURS[channel - 1]);
}

// The band's fill and stroke in the channel's colour, after its fill.
static char* put_band_paint(char* out, int channel) {
    out = put_text(put_text(out, BAND_OPACITY), CHANNEL_COLOURS[channel - 1]);
    return put_text(out, BAND_STROKE_OPACITY);
}

// A point of a line, and its place in the order the line is drawn.
struct plotted_point {
    int64_t x, y;
    int64_t order;
};

// The points of a polyline or polygon as they are written, separated by
// spaces: those of each pixel column held until the line leaves it, then
// its first, highest, lowest and last written in their order, each once.
struct point_line {
    char* out;
    int64_t count;  // points given
    bool written;   // a point is written
    bool held;      // a column's points are held
    plotted_point first, last, highest, lowest;
};

static void put_listed(point_line* line, const plotted_point& point) {
    if (line->written) line->out = put_text(line->out, " ");
    line->out = put_point(line->out, point.x, point.y);
    line->written = true;
}

static void end_column(point_line* line) {
    if (!line->held) return;
    plotted_point kept[4] = {line->first, line->highest, line->lowest, line->last};
    std::sort(kept, kept + 4, [](const plotted_point& a, const plotted_point& b) { return a.order < b.order; });
    for (int i = 0; i < 4; i++)
        if (i == 0 || kept[i].order != kept[i - 1].order) put_listed(line, kept[i]);
    line->held = false;
}

static void add_point(point_line* line, int64_t x, int64_t y) {
    plotted_point point{x, y, line->count++};
    if (line->held && x / 100 == line->first.x / 100) {
        line->last = point;
        if (y < line->highest.y) line->highest = point;  // up the panel is less y
        if (y > line->lowest.y) line->lowest = point;
        return;
    }
    end_column(line);
    line->first = line->last = line->highest = line->lowest = point;
    line->held = true;
}

// The positions of the channel at mean + sign * se, from the first on, or
// from the last back with `backwards`, as points of the line.
static void add_positions(point_line* line, int channel, int sign, bool backwards) {
    for (int i = 0; i < window_length; i++) {
        int j = backwards ? window_length - 1 - i : i;
        position_moments m = drawn_at(j, channel);
        double value = sign > 0 ? m.mean + m.se : sign < 0 ? m.mean - m.se : m.mean;
        add_point(line, x_at(offset_value(j - summary.ofs_to)), y_at(channel, value));
    }
    end_column(line);
}

// The mean + se along the window, back along mean - se: a band that a
// window of one position draws as a bar through its stroke.
static char* put_band(char* out, int channel) {
    out = put_band_paint(put_channel_style(put_text(out, "<polygon"), "band", channel, "fill"), channel);
    point_line line{put_text(out, " points=\""), 0, false, false, {}, {}, {}, {}};
    add_positions(&line, channel, 1, false);
    add_positions(&line, channel, -1, true);
    return put_text(line.out, "\"/>\n");
}

static char* put_curve(char* out, int channel) {
    out = put_channel_style(put_text(out, "<polyline"), "mean", channel, "stroke");
    out = put_text(out, "\" stroke-width=\"1.75\" stroke-linejoin=\"round\" fill=\"none\" points=\"");
    point_line line{out, 0, false, false, {}, {}, {}, {}};
    add_positions(&line, channel, 0, false);
    out = put_text(line.out, "\"/>\n");
    if (window_length > PLOT_DOTTED_WINDOW) return out;  // windows up to it dot every position
    out = put_text(put_channel_style(put_text(out, "<g"), "dots", channel, "fill"), "\">");
    for (int j = 0; j < window_length; j++) {
        position_moments m = drawn_at(j, channel);
        out = put_attribute(put_text(out, "<circle"), "cx", x_at(offset_value(j - summary.ofs_to)));
        out = put_text(put_attribute(out, "cy", y_at(channel, m.mean)), " r=\"2.5\"/>");
    }
    return put_text(out, "</g>\n");
}

static char* put_plot_area(char* out, int channel) {
    out = put_attribute(put_attribute(put_text(out, "<rect class=\"plot-area\""), "x", AREA_LEFT * 100), "y",
                        panel_top(channel) * 100);
    out = put_attribute(put_attribute(out, "width", (AREA_RIGHT - AREA_LEFT) * 100), "height", PANEL_HEIGHT * 100);
    return put_text(out, " fill=\"none\" stroke=\"#333\"/>\n");
}

// `<text>` at (x, y) pixels with the `attributes` given (or none).
static char* put_label(char* out, int x, int y, const char* attributes, const char* text) {
    out = put_attribute(put_attribute(put_text(out, "<text"), "x", x * 100), "y", y * 100);
    if (*attributes != '\0') out = put_text(put_text(out, " "), attributes);
    return put_text(put_text(put_text(out, ">"), text), "</text>");
}

// The channel's name over its panel, in its colour, and the value axis's
// name up its left side: a mean sample value, of no known unit.
static char* put_panel_names(char* out, int channel) {
    out = put_text(out, "<text class=\"panel-name\"");
    out = put_attribute(put_attribute(out, "x", AREA_LEFT * 100), "y", (panel_top(channel) - 7) * 100);
    out = put_text(put_text(put_text(out, " font-weight=\"bold\" fill=\""), CHANNEL_COLOURS[channel - 1]), "\">");
    out = put_text(out, channel == 1 ? "Channel 1</text>\n" : "Channel 2</text>\n");
    out = put_int(put_text(out, "<text class=\"y-label\" x=\"0\" y=\"0\" transform=\"translate(22 "),
                  panel_top(channel) + PANEL_HEIGHT / 2);
    return put_text(out, ") rotate(-90)\" text-anchor=\"middle\">mean sample value</text>\n");
}

// One channel's panel: its grid and ticks, band, event line, zero line,
// curve, frame and names.
static char* put_panel(char* out, int channel) {
    out = put_text(out, channel == 1 ? "<g class=\"panel\" id=\"panel-1\">\n" : "<g class=\"panel\" id=\"panel-2\">\n");
    out = put_offset_ticks(put_value_ticks(out, channel), channel);
    if (draws_bands()) out = put_band(out, channel);
    out = put_event_line(out, channel);
    if (difference_result) out = put_zero_line(out, channel);
    if (draws_means()) out = put_curve(out, channel);
    out = put_panel_names(put_plot_area(out, channel), channel);
    return put_text(out, "</g>\n");
}

// What the curves and bands are, under the title.
static const char* subtitle() {
    if (window_length == 0 && (across_merge || difference_result))
        return "The window has no positions: there is no mean to draw";
    if (across_merge)
        return draws_bands() ? "Mean of the units' means, band of &#177; one standard error across them"
                             : "Mean of one unit: one unit has no spread across units";
    if (difference_result)
        return draws_bands() ? "Minuend less subtrahend, band of &#177; one standard error"
                             : "Minuend less subtrahend: a side of one event has no spread";
    return summary.events == 0   ? "No event qualified: there is no mean to draw"
           : window_length == 0  ? "The window has no positions: there is no mean to draw"
           : summary.events == 1 ? "Mean of each channel: one event has no spread"
                                 : "Mean of each channel, band of &#177; one standard error";
}

static char* put_titles(char* out) {
    out = put_attribute(put_text(out, "<text class=\"title\""), "x", CANVAS_WIDTH * 50);
    out = put_text(out, " y=\"28\" text-anchor=\"middle\" font-size=\"17\" font-weight=\"bold\">");
    out = put_text(put_title_text(out), "</text>\n");
    const char* below = subtitle();
    // Of the units or a difference, what was done to the windows; the
    // skipped counts are in its summary.
    char line[256];
    char* end = across_merge || difference_result ? put_corrections_sentence(line) : put_skipped(line);
    *put_text(end, below) = '\0';
    out = put_label(out, CANVAS_WIDTH / 2, 47, "text-anchor=\"middle\" fill=\"#444\"", line);
    out = put_label(put_text(out, "\n"), (AREA_LEFT + AREA_RIGHT) / 2, AREA_BOTTOM + 42, "text-anchor=\"middle\"",
                    summary.rate > 0 ? "Offset from the event (ms)" : "Offset from the event (frames)");
    return put_text(out, "\n");
}

// A line and a name for each channel, and the band's swatch when drawn:
// a half in each channel's band colour.
static char* put_legend(char* out) {
    const int y = AREA_BOTTOM + 78;
    for (int channel = 1; channel <= 2; channel++) {
        int x = 220 + (channel - 1) * 130;
        out = put_line(put_text(out, "<g class=\"legend\">"), x * 100, (y - 4) * 100, (x + 26) * 100, (y - 4) * 100);
        out = put_text(put_text(out, " stroke-width=\"1.75\" stroke=\""), CHANNEL_COLOURS[channel - 1]);
        out = put_label(put_text(out, "\"/>"), x + 32, y, "", channel == 1 ? "Channel 1" : "Channel 2");
        out = put_text(out, "</g>\n");
    }
    if (!draws_bands()) return out;
    out = put_text(out, "<g class=\"legend\">");
    for (int channel = 1; channel <= 2; channel++) {
        out = put_text(out, "<rect");
        out = put_attribute(put_attribute(out, "x", (480 + (channel - 1) * 13) * 100), "y", (y - 10) * 100);
        out = put_channel_style(put_text(out, " width=\"13\" height=\"12\""), "swatch", channel, "fill");
        out = put_text(put_band_paint(out, channel), "/>");
    }
    return put_text(put_label(out, 512, y, "", "&#177; one standard error"), "</g>\n");
}

size_t format_plot(char* start) {
    fit_offset_axis();
    for (int channel = 1; channel <= 2; channel++) fit_value_axis(channel);
    char* out = put_header(start);
    for (int channel = 1; channel <= 2; channel++) out = put_panel(out, channel);
    out = put_legend(put_titles(out));
    return static_cast<size_t>(put_text(out, "</svg>\n") - start);
}
