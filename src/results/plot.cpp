// The SVG picture of the average window: each channel's mean against the
// offset from the event, a band of one standard error either side of it,
// a line at the event, axes with round ticks, and N in the title. An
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
// How a coordinate is made, for anyone reading a plot back: the plot area
// is the rect of class "plot-area"; on each axis the first tick lies on the
// area's lower edge (left, or bottom) and the last on its upper edge, and a
// value maps linearly between them. Each tick is a <g> of class "x-tick" or
// "y-tick" holding its line and its label.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "results/across.h"
#include "results/difference.h"
#include "results/numbers.h"
#include "stats/epochs.h"
#include "results/summary.h"

// The canvas and the plot area, in pixels.
constexpr int CANVAS_WIDTH = 800;
constexpr int CANVAS_HEIGHT = 520;
constexpr int AREA_LEFT = 110;
constexpr int AREA_TOP = 60;
constexpr int AREA_RIGHT = 770;
constexpr int AREA_BOTTOM = 420;

// At most this many tick steps span the drawn values; rounded out to whole
// ticks, an axis has at most ten.
constexpr double MOST_STEPS = 8;

// Windows up to this long mark every position with a dot.
constexpr int DOTTED_WINDOW = 64;

static const char* const CHANNEL_COLOURS[2] = {"#1f62b4", "#d6452b"};

// What is drawn at position j of a channel: the mean and its se of the
// events, of the units across, or of the difference.
static position_moments drawn_at(int j, int channel) {
    if (across_merge) {
        const across_statistics& across = across_results[channel - 1][j];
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
    double ticks_per_hundredth;  // tick steps per hundredth of a pixel along the area
    bool scientific;             // labels as 1.5e7: the plain ones would be too long
};
static plot_axis across;  // the offset, in frames or in milliseconds
static plot_axis upward;  // the mean sample value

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

// The smallest step of 1, 2 or 5 times a power of ten (10^least_exponent
// at the least) that spans low to high in MOST_STEPS steps or fewer.
static void choose_step(plot_axis* axis, double low, double high, int least_exponent) {
    static const int MULTIPLES[3] = {1, 2, 5};
    for (int step = 0;; step++) {
        axis->exponent = least_exponent + step / 3;
        axis->multiple = MULTIPLES[step % 3];
        axis->power = power_of_ten(axis->exponent);
        if (in_ticks(*axis, high) - in_ticks(*axis, low) <= MOST_STEPS) return;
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

// Fits the axis to the values from low to high (or `least_span` about
// them), along `length` pixels.
static void fit_axis(plot_axis* axis, double low, double high, double least_span, int least_exponent, int length) {
    widen(&low, &high, least_span);
    choose_step(axis, low, high, least_exponent);
    axis->first_tick = static_cast<int64_t>(std::floor(in_ticks(*axis, low)));
    axis->last_tick = static_cast<int64_t>(std::ceil(in_ticks(*axis, high)));
    if (axis->last_tick == axis->first_tick) axis->last_tick++;
    axis->ticks_per_hundredth = static_cast<double>(axis->last_tick - axis->first_tick) / (length * 100);
    axis->scientific = labels_too_long(*axis);
}

// Hundredths of a pixel from the axis's first tick to `ticks` tick steps.
static double along(const plot_axis& axis, double ticks) {
    return (ticks - static_cast<double>(axis.first_tick)) / axis.ticks_per_hundredth;
}

// The nearest whole number, halves away from zero.
static int64_t nearest_whole(double value) {
    return value >= 0 ? static_cast<int64_t>(value + 0.5) : -static_cast<int64_t>(0.5 - value);
}

static int64_t x_of_ticks(double ticks) { return nearest_whole(AREA_LEFT * 100 + along(across, ticks)); }
static int64_t y_of_ticks(double ticks) { return nearest_whole(AREA_BOTTOM * 100 - along(upward, ticks)); }

// Coordinates of values, in hundredths of a pixel.
static int64_t x_at(double value) { return x_of_ticks(in_ticks(across, value)); }
static int64_t y_at(double value) { return y_of_ticks(in_ticks(upward, value)); }

// The horizontal value of an offset: frames, or milliseconds with a rate.
static double offset_value(int offset) {
    if (summary.rate > 0) return static_cast<double>(int64_t{offset} * 1000) / summary.rate;
    return offset;
}

// The offsets of the window and the event's own, 0, which lies beyond the
// window when ofs_after is 0; four frames at the least, so that a short
// window's points and the event stand clear of the area's edges.
static void fit_offset_axis() {
    int first = -summary.ofs_to;
    int last = std::max(first, window_length - 1 - summary.ofs_to);
    int least_exponent = summary.rate > 0 ? -12 : 0;  // frames are whole
    double low = offset_value(std::min(first, 0)), high = offset_value(std::max(last, 0));
    fit_axis(&across, low, high, offset_value(4), least_exponent, AREA_RIGHT - AREA_LEFT);
}

// Every mean, and mean ± se where there is a spread, and a difference's
// zero; -1 to 1 when no event qualified.
static void fit_value_axis() {
    bool drawn = draws_means() || (!difference_result && summary.events > 0);
    double low = drawn ? HUGE_VAL : -1, high = drawn ? -HUGE_VAL : 1;
    if (difference_result) low = high = 0;
    for (int j = 0; j < window_length; j++)
        for (int channel = 1; channel <= 2; channel++) {
            position_moments m = drawn_at(j, channel);
            if (!m.has_mean) continue;
            low = std::min(low, m.has_spread ? m.mean - m.se : m.mean);
            high = std::max(high, m.has_spread ? m.mean + m.se : m.mean);
        }
    if (low > high) low = high = 0;  // events but no window
    fit_axis(&upward, low, high, 0, -12, AREA_BOTTOM - AREA_TOP);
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

// Grid lines, ticks and tick labels across the bottom.
static char* put_offset_ticks(char* out) {
    for (int64_t tick = across.first_tick; tick <= across.last_tick; tick++) {
        int64_t x = x_of_ticks(static_cast<double>(tick));
        out = put_line(out, x, AREA_TOP * 100, x, AREA_BOTTOM * 100);
        out = put_text(out, " stroke=\"#e4e4e4\"/>\n<g class=\"x-tick\">");
        out = put_line(out, x, AREA_BOTTOM * 100, x, (AREA_BOTTOM + 5) * 100);
        out = put_text(out, " stroke=\"#333\"/><text");
        out = put_attribute(put_attribute(out, "x", x), "y", (AREA_BOTTOM + 19) * 100);
        out = put_text(out, " text-anchor=\"middle\">");
        out = put_text(put_tick_value(out, across, tick), "</text></g>\n");
    }
    return out;
}

// Grid lines, ticks and tick labels up the left side.
static char* put_value_ticks(char* out) {
    for (int64_t tick = upward.first_tick; tick <= upward.last_tick; tick++) {
        int64_t y = y_of_ticks(static_cast<double>(tick));
        out = put_line(out, AREA_LEFT * 100, y, AREA_RIGHT * 100, y);
        out = put_text(out, " stroke=\"#e4e4e4\"/>\n<g class=\"y-tick\">");
        out = put_line(out, (AREA_LEFT - 5) * 100, y, AREA_LEFT * 100, y);
        out = put_text(out, " stroke=\"#333\"/><text");
        out = put_attribute(put_attribute(out, "x", (AREA_LEFT - 8) * 100), "y", y + 400);
        out = put_text(out, " text-anchor=\"end\">");
        out = put_text(put_tick_value(out, upward, tick), "</text></g>\n");
    }
    return out;
}

static char* put_event_line(char* out) {
    int64_t x = x_at(offset_value(0));
    out = put_line(put_text(out, "<g class=\"event\">"), x, AREA_TOP * 100, x, AREA_BOTTOM * 100);
    out = put_text(out, " stroke=\"#555\" stroke-dasharray=\"5 3\"/><text");
    bool near_right = x > (AREA_RIGHT - 50) * 100;  // the label goes left of the line there
    out = put_attribute(put_attribute(out, "x", near_right ? x - 400 : x + 400), "y", (AREA_TOP + 14) * 100);
    return put_text(out, near_right ? " text-anchor=\"end\" fill=\"#555\">event</text></g>\n"
                                    : " fill=\"#555\">event</text></g>\n");
}

// A difference's line at zero, across the plot area.
static char* put_zero_line(char* out) {
    int64_t y = y_at(0);
    out = put_line(put_text(out, "<g class=\"zero\">"), AREA_LEFT * 100, y, AREA_RIGHT * 100, y);
    return put_text(out, " stroke=\"#555\"/></g>\n");
}

// The point of position j at mean + sign * se.
static char* put_position_point(char* out, int j, int channel, int sign) {
    position_moments m = drawn_at(j, channel);
    double value = sign > 0 ? m.mean + m.se : sign < 0 ? m.mean - m.se : m.mean;
    return put_point(out, x_at(offset_value(j - summary.ofs_to)), y_at(value));
}

// ` class="NAME-CHANNEL"` and the channel's colour as `paint`.
static char* put_channel_style(char* out, const char* name, int channel, const char* paint) {
    out = put_text(put_text(put_text(out, " class=\""), name), channel == 1 ? "-1\" " : "-2\" ");
    return put_text(put_text(put_text(out, paint), "=\""), CHANNEL_COLOURS[channel - 1]);
}

// The mean + se along the window, back along mean - se: a band that a
// window of one position draws as a bar through its stroke.
static char* put_band(char* out, int channel) {
    out = put_channel_style(put_text(out, "<polygon"), "band", channel, "fill");
    out = put_text(put_text(out, "\" fill-opacity=\"0.18\" stroke=\""), CHANNEL_COLOURS[channel - 1]);
    out = put_text(out, "\" stroke-opacity=\"0.35\" points=\"");
    for (int j = 0; j < window_length; j++) out = put_text(put_position_point(out, j, channel, 1), " ");
    for (int j = window_length - 1; j >= 0; j--)
        out = put_position_point(put_text(out, j == window_length - 1 ? "" : " "), j, channel, -1);
    return put_text(out, "\"/>\n");
}

static char* put_curve(char* out, int channel) {
    out = put_channel_style(put_text(out, "<polyline"), "mean", channel, "stroke");
    out = put_text(out, "\" stroke-width=\"1.75\" stroke-linejoin=\"round\" fill=\"none\" points=\"");
    for (int j = 0; j < window_length; j++)
        out = put_position_point(put_text(out, j == 0 ? "" : " "), j, channel, 0);
    out = put_text(out, "\"/>\n");
    if (window_length > DOTTED_WINDOW) return out;
    out = put_text(put_channel_style(put_text(out, "<g"), "dots", channel, "fill"), "\">");
    for (int j = 0; j < window_length; j++) {
        position_moments m = drawn_at(j, channel);
        out = put_attribute(put_text(out, "<circle"), "cx", x_at(offset_value(j - summary.ofs_to)));
        out = put_text(put_attribute(out, "cy", y_at(m.mean)), " r=\"2.5\"/>");
    }
    return put_text(out, "</g>\n");
}

static char* put_plot_area(char* out) {
    out = put_attribute(put_attribute(put_text(out, "<rect class=\"plot-area\""), "x", AREA_LEFT * 100), "y",
                        AREA_TOP * 100);
    out = put_attribute(put_attribute(out, "width", (AREA_RIGHT - AREA_LEFT) * 100), "height",
                        (AREA_BOTTOM - AREA_TOP) * 100);
    return put_text(out, " fill=\"none\" stroke=\"#333\"/>\n");
}

// `<text>` at (x, y) pixels with the `attributes` given (or none).
static char* put_label(char* out, int x, int y, const char* attributes, const char* text) {
    out = put_attribute(put_attribute(put_text(out, "<text"), "x", x * 100), "y", y * 100);
    if (*attributes != '\0') out = put_text(put_text(out, " "), attributes);
    return put_text(put_text(put_text(out, ">"), text), "</text>");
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
    out = put_text(out, "\n<text x=\"0\" y=\"0\" transform=\"translate(22 240) rotate(-90)\"");
    return put_text(out, " text-anchor=\"middle\">Mean sample value</text>\n");
}

// A line and a name for each channel, and the band's swatch when drawn.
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
    out = put_int(put_text(out, "<g class=\"legend\"><rect x=\"480\" y=\""), y - 10);
    out = put_text(out, "\" width=\"26\" height=\"12\" fill=\"#888\" fill-opacity=\"0.3\"/>");
    return put_text(put_label(out, 512, y, "", "&#177; one standard error"), "</g>\n");
}

size_t format_plot(char* start) {
    fit_offset_axis();
    fit_value_axis();
    char* out = put_offset_ticks(put_value_ticks(put_header(start)));
    if (draws_bands())
        for (int channel = 1; channel <= 2; channel++) out = put_band(out, channel);
    out = put_event_line(out);
    if (difference_result) out = put_zero_line(out);
    if (draws_means())
        for (int channel = 1; channel <= 2; channel++) out = put_curve(out, channel);
    out = put_legend(put_titles(put_plot_area(out)));
    return static_cast<size_t>(put_text(out, "</svg>\n") - start);
}
