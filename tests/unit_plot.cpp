// The SVG plot of the average window: a well-formed picture that a real
// renderer draws, a panel per channel with its own value axis, whose
// curves, bands, event lines and ticks lie where the means, standard
// errors and offsets put them, for the windows and event counts at the
// edges, windows of up to 32,768 positions reduced to at most four points
// a pixel column without losing a peak, and merges across units and
// differences.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "results/across.h"
#include "results/difference.h"
#include "results/summary.h"
#include "stats/epochs.h"
#include "stats/stats.h"

namespace {

constexpr int CANVAS_HEIGHT = 600;
const char* const COLOURS[2] = {"#1f62b4", "#d6452b"};

enum class samples { wave, full_scale, flat, zero, beyond_16_bits, offset_beside_small };

struct plot_case {
    const char* name;
    int ofs_to;
    int ofs_after;
    int64_t events;
    double rate;
    samples kind;
};

void PrintTo(const plot_case& c, std::ostream* out) { *out << c.name; }

const plot_case CASES[] = {
    {"typical", 20, 44, 40, 0, samples::wave},
    {"milliseconds", 16, 48, 30, 44100, samples::wave},
    {"slow_rate", 10, 10, 5, 3, samples::wave},
    {"window_after_event", 0, 10, 25, 0, samples::wave},
    {"no_window", 0, 0, 7, 0, samples::wave},
    {"no_events", 8, 8, 0, 0, samples::wave},
    {"one_event", 8, 24, 1, 0, samples::wave},
    {"one_position", 1, 0, 12, 0, samples::wave},
    {"one_position_ms", 1, 0, 12, 1000, samples::wave},
    {"one_position_at_event", 0, 1, 12, 0, samples::wave},
    {"two_positions", 1, 1, 6, 0, samples::wave},
    {"two_positions_ms", 1, 1, 6, 44100, samples::wave},
    {"flat", 4, 12, 9, 0, samples::flat},
    {"all_zero", 4, 4, 3, 1000, samples::zero},
    {"window_255", 127, 128, 6, 0, samples::wave},
    {"window_255_ms", 127, 128, 6, 1000, samples::wave},
    {"full_scale_window_256", 128, 128, 6, 0, samples::full_scale},
    {"window_1000", 500, 500, 4, 0, samples::wave},
    {"window_1000_ms", 500, 500, 4, 2048, samples::wave},
    {"window_32768", 16384, 16384, 3, 0, samples::wave},
    {"full_scale_window_32768_ms", 16384, 16384, 3, 512, samples::full_scale},
    {"beyond_16_bits", 3, 5, 3, 0, samples::beyond_16_bits},
    {"offset_beside_small", 20, 44, 10, 1000, samples::offset_beside_small},
};

void add_sample(int j, int channel, int64_t sample) {
    (channel == 1 ? sum1 : sum2)[j] += sample;
    (channel == 1 ? squares1 : squares2)[j] += static_cast<square_total>(sample * sample);
}

// A sample at position j: a bump after the event in each channel, of its
// own sign and size, with noise.
int64_t wave_sample(const plot_case& c, int j, int channel, std::mt19937& random) {
    double offset = j - c.ofs_to;
    double shape = offset < 0 ? 0 : offset / 6 * std::exp(1 - offset / 6);
    double size = channel == 1 ? 900 : -450;
    return std::llround(size * shape) + static_cast<int64_t>(random() % 401) - 200;
}

// Channel 1 swings between -500 and 500 from one position to the next;
// channel 2 has a response of 12 after the event, with a little noise.
int64_t offset_beside_small_sample(const plot_case& c, int j, int channel, std::mt19937& random) {
    if (channel == 1) return j % 2 == 0 ? 500 : -500;
    double offset = j - c.ofs_to;
    double shape = offset < 0 ? 0 : offset / 6 * std::exp(1 - offset / 6);
    return std::llround(12 * shape) + static_cast<int64_t>(random() % 3) - 1;
}

// Sums as if every event carried the whole of a sum close to the 64-bit
// limits: means and standard errors of about 3e18.
void fill_beyond_16_bits(int w) {
    for (int j = 0; j < w; j++) {
        int64_t sum = INT64_MAX - int64_t{j} * 400'000'000'000'000'000;
        sum1[j] = j % 2 == 0 ? sum : -sum;
        sum2[j] = -sum / 3;
        squares1[j] = static_cast<square_total>(sum) * static_cast<square_total>(sum);
        squares2[j] = squares1[j] / 9;
    }
}

// The summary of the case, made as a statistics run would leave it.
void fill_summary(const plot_case& c) {
    start_accumulation(c.ofs_to, c.ofs_after, true);
    summary = {c.ofs_to, c.ofs_after, 1000, c.events, c.events, c.rate, 1};
    if (c.kind == samples::beyond_16_bits) return fill_beyond_16_bits(window_length);
    std::mt19937 random(static_cast<unsigned>(c.ofs_to * 1000 + c.ofs_after));
    for (int64_t e = 0; e < c.events; e++)
        for (int j = 0; j < window_length; j++)
            for (int channel = 1; channel <= 2; channel++) {
                int64_t sample = c.kind == samples::wave         ? wave_sample(c, j, channel, random)
                                 : c.kind == samples::full_scale ? (random() % 2 == 0 ? -32768 : 32767)
                                 : c.kind == samples::flat       ? (channel == 1 ? 1234 : -77)
                                 : c.kind == samples::offset_beside_small
                                     ? offset_beside_small_sample(c, j, channel, random)
                                     : 0;
                add_sample(j, channel, sample);
            }
}

// The plot of the summary as it is now; fails if it wrote past PLOT_BYTES.
std::string format_checked() {
    std::vector<char> room(PLOT_BYTES + 64, '\x7f');
    size_t length = format_plot(room.data());
    EXPECT_LE(length, PLOT_BYTES);
    for (size_t i = PLOT_BYTES; i < room.size(); i++) EXPECT_EQ(room[i], '\x7f') << "written past PLOT_BYTES";
    return std::string(room.data(), std::min(length, PLOT_BYTES));
}

std::string plot_of(const plot_case& c) {
    fill_summary(c);
    return format_checked();
}

// ------------------------------------------------ reading the picture back

// Every match of `pattern`; they point into `svg`, which must outlive them.
std::vector<std::smatch> matches(const std::string& svg, const std::string& pattern) {
    std::regex expression(pattern);
    return {std::sregex_iterator(svg.begin(), svg.end(), expression), std::sregex_iterator()};
}

double number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

struct point {
    double x, y;
};

// The `points` lists of the shapes of class `name` (every shape when
// empty), found by hand: std::regex recurses once a character and
// overflows the stack on a list of thousands of points.
std::vector<std::string> point_lists(const std::string& svg, const std::string& name) {
    std::vector<std::string> lists;
    std::string mark = name.empty() ? " points=\"" : "class=\"" + name + "\"";
    for (size_t at = svg.find(mark); at != std::string::npos; at = svg.find(mark, at + 1)) {
        size_t list = svg.find(" points=\"", at), end_of_tag = svg.find('>', at);
        if (list == std::string::npos || list > end_of_tag) continue;
        list += 9;
        lists.push_back(svg.substr(list, svg.find('"', list) - list));
    }
    return lists;
}

// The points of the polyline or polygon of class `name`; none if absent.
std::vector<point> points_of(const std::string& svg, const std::string& name) {
    std::vector<point> points;
    for (const std::string& list : point_lists(svg, name)) {
        const char* at = list.c_str();
        while (*at != '\0') {
            char* end;
            double x = std::strtod(at, &end);
            EXPECT_EQ(*end, ',') << "a point without its comma";
            if (*end != ',') break;
            double y = std::strtod(end + 1, &end);
            points.push_back({x, y});
            at = *end == ' ' ? end + 1 : end;
        }
    }
    return points;
}

// The panel of a channel: from its group's start to the next panel's, or
// to the titles after the last.
std::string panel_of(const std::string& svg, int channel) {
    size_t start = svg.find("<g class=\"panel\" id=\"panel-" + std::to_string(channel) + "\">");
    size_t end = svg.find(channel == 1 ? "<g class=\"panel\" id=\"panel-2\">" : "<text class=\"title\"");
    if (start == std::string::npos || end == std::string::npos || end < start) {
        ADD_FAILURE() << "no panel " << channel;
        return "";
    }
    return svg.substr(start, end - start);
}

// A linear map from pixels to values.
struct axis_map {
    double first_pixel, last_pixel, first_value, last_value;
};

double value_at(const axis_map& map, double pixel) {
    double per_pixel = (map.last_value - map.first_value) / (map.last_pixel - map.first_pixel);
    return map.first_value + (pixel - map.first_pixel) * per_pixel;
}

double pixel_at(const axis_map& map, double value) {
    double per_value = (map.last_pixel - map.first_pixel) / (map.last_value - map.first_value);
    return map.first_pixel + (value - map.first_value) * per_value;
}

// What rounding a coordinate to 0.01 pixel can move a value by.
double tolerance(const axis_map& map) {
    return 0.006 * std::fabs((map.last_value - map.first_value) / (map.last_pixel - map.first_pixel));
}

struct tick {
    double pixel, value;
    std::string label;
};

// The ticks of "x-tick" or "y-tick": the line's x1 or y1 and the label.
std::vector<tick> ticks_of(const std::string& svg, const std::string& name, const std::string& coordinate) {
    std::vector<tick> ticks;
    for (const auto& m : matches(svg, "<g class=\"" + name + "\"><line[^>]* " + coordinate +
                                          "=\"([-0-9.]+)\"[^>]*/><text[^>]*>([^<]*)</text></g>"))
        ticks.push_back({number(m[1]), number(m[2]), m[2]});
    return ticks;
}

struct plot_area {
    double left, top, right, bottom;
};

plot_area area_of(const std::string& panel) {
    auto found = matches(panel, "<rect class=\"plot-area\" x=\"([0-9.]+)\" y=\"([0-9.]+)\" "
                                "width=\"([0-9.]+)\" height=\"([0-9.]+)\"");
    if (found.size() != 1) {
        ADD_FAILURE() << "no single plot area";
        return {0, 0, 1, 1};
    }
    double left = number(found[0][1]), top = number(found[0][2]);
    return {left, top, left + number(found[0][3]), top + number(found[0][4])};
}

// A step of 1, 2 or 5 times a power of ten.
void expect_round_step(double step) {
    EXPECT_GT(step, 0);
    double scale = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    double leading = step / scale;
    EXPECT_TRUE(std::fabs(leading - 1) < 1e-9 || std::fabs(leading - 2) < 1e-9 || std::fabs(leading - 5) < 1e-9)
        << "step " << step;
}

// The ticks are equal round steps apart (1, 2 or 5 times a power of ten),
// each where `map` puts its value, with labels short enough for the margin.
void expect_round_ticks(const std::vector<tick>& ticks, const axis_map& map) {
    ASSERT_GE(ticks.size(), 2u);
    double step = ticks[1].value - ticks[0].value;
    expect_round_step(step);
    for (size_t i = 0; i < ticks.size(); i++) {
        EXPECT_NEAR(ticks[i].value, ticks[0].value + static_cast<double>(i) * step, step * 1e-9) << ticks[i].label;
        EXPECT_NEAR(value_at(map, ticks[i].pixel), ticks[i].value, tolerance(map) * 2) << ticks[i].label;
        EXPECT_LE(ticks[i].label.size(), 12u) << "a label too long for the margin: " << ticks[i].label;
    }
}

// A panel's value axis: from the first tick on the bottom edge to the last
// on the top, at most seven ticks; the map they make.
axis_map value_axis(const std::string& panel) {
    plot_area area = area_of(panel);
    std::vector<tick> ticks = ticks_of(panel, "y-tick", "y1");
    EXPECT_GE(ticks.size(), 2u);
    EXPECT_LE(ticks.size(), 7u);
    if (ticks.size() < 2) return {0, 1, 0, 1};
    axis_map map{ticks.front().pixel, ticks.back().pixel, ticks.front().value, ticks.back().value};
    EXPECT_DOUBLE_EQ(map.first_pixel, area.bottom);
    EXPECT_DOUBLE_EQ(map.last_pixel, area.top);
    expect_round_ticks(ticks, map);
    return map;
}

double offset_value(const plot_case& c, int offset) { return c.rate > 0 ? offset * 1000 / c.rate : offset; }

// The offsets at the plot area's edges: the window's first and last, or
// the event's, 0, beyond them; a frame either side of a single one.
std::pair<int, int> edge_offsets(int ofs_to, int ofs_after) {
    int w = ofs_to + ofs_after;
    int first = w >= 1 ? std::min(-ofs_to, 0) : 0;
    int last = w >= 1 ? std::max(w - 1 - ofs_to, 0) : 0;
    if (first == last) return {first - 1, last + 1};
    return {first, last};
}

// The offset axis: the area's left edge is the first offset, its right
// edge the last.
axis_map offset_axis(const std::string& svg, const plot_case& c) {
    plot_area area = area_of(panel_of(svg, 2));
    auto [first, last] = edge_offsets(c.ofs_to, c.ofs_after);
    return {area.left, area.right, offset_value(c, first), offset_value(c, last)};
}

std::string temporary_path(const std::string& name) { return testing::TempDir() + "kordanix_plot_" + name; }

void write_file(const std::string& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

bool command_exists(const char* name) {
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// ------------------------------------------------ lines and pixel columns

// The window's positions of a channel at mean + sign * se, in pixels, from
// the first on, or from the last back with `backwards`.
std::vector<point> expected_points(int channel, int sign, bool backwards, const plot_case& c, const axis_map& across,
                                   const axis_map& upward) {
    std::vector<point> points;
    for (int i = 0; i < window_length; i++) {
        int j = backwards ? window_length - 1 - i : i;
        position_moments m = moments_at(j, channel);
        double value = sign > 0 ? m.mean + m.se : sign < 0 ? m.mean - m.se : m.mean;
        points.push_back({pixel_at(across, offset_value(c, j - c.ofs_to)), pixel_at(upward, value)});
    }
    return points;
}

// Rounding to 0.01 pixel, and reading the maps back from rounded ticks.
constexpr double PIXEL_TOLERANCE = 0.012;

bool near(const point& a, const point& b) {
    return std::fabs(a.x - b.x) <= PIXEL_TOLERANCE && std::fabs(a.y - b.y) <= PIXEL_TOLERANCE;
}

// The drawn line keeps the expected points in their order (all of them
// with `whole`), and in each pixel column its points reach as high and as
// low as every expected point there.
void expect_line_of(const std::vector<point>& drawn, const std::vector<point>& expected, bool whole,
                    const std::string& what) {
    if (whole) {
        ASSERT_EQ(drawn.size(), expected.size()) << what;
    }
    size_t next = 0;
    for (size_t i = 0; i < drawn.size(); i++) {
        while (next < expected.size() && !near(drawn[i], expected[next])) next++;
        ASSERT_LT(next, expected.size()) << what << ": point " << i << " (" << drawn[i].x << "," << drawn[i].y
                                         << ") is on no position after the one before it";
        next++;
    }
    std::map<long, std::pair<double, double>> reach;  // column: the least and the greatest y drawn
    for (point p : drawn) {
        auto [at, fresh] = reach.try_emplace(static_cast<long>(std::floor(p.x)), p.y, p.y);
        if (!fresh) at->second = {std::min(at->second.first, p.y), std::max(at->second.second, p.y)};
    }
    for (point p : expected) {
        double fraction = p.x - std::floor(p.x);
        if (fraction < 0.02 || fraction > 0.98) continue;  // its column depends on rounding
        auto at = reach.find(static_cast<long>(std::floor(p.x)));
        ASSERT_NE(at, reach.end()) << what << ": no point in the column of " << p.x;
        EXPECT_GE(p.y, at->second.first - PIXEL_TOLERANCE) << what << " at " << p.x << ": a peak lost";
        EXPECT_LE(p.y, at->second.second + PIXEL_TOLERANCE) << what << " at " << p.x << ": a trough lost";
    }
}

// Points a pixel column of the drawn line, at the most.
size_t most_in_a_column(const std::vector<point>& drawn) {
    std::map<long, size_t> counts;
    size_t most = 0;
    for (point p : drawn) most = std::max(most, ++counts[static_cast<long>(std::floor(p.x))]);
    return most;
}

// Positions are more than half a pixel apart: none is reduced away.
bool keeps_every_position(const plot_case& c, const axis_map& across) {
    if (window_length < 2) return true;
    return pixel_at(across, offset_value(c, 1)) - pixel_at(across, offset_value(c, 0)) > 0.51;
}

class PlotPicture : public testing::TestWithParam<plot_case> {};

// ------------------------------------------------------------------ tests

TEST_P(PlotPicture, IsStandaloneSvgThatXmllintAccepts) {
    std::string svg = plot_of(GetParam());
    EXPECT_EQ(svg.rfind("<?xml version=\"1.0\"", 0), 0u);
    EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"800\" height=\"600\" "
                       "viewBox=\"0 0 800 600\""),
              std::string::npos);
    ASSERT_TRUE(command_exists("xmllint")) << "xmllint is missing: .ci/install-base installs libxml2-utils";
    std::string path = temporary_path(std::string(GetParam().name) + "_checked.svg");
    write_file(path, svg);
    EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0) << svg.substr(0, 2000);
    std::remove(path.c_str());
}

TEST_P(PlotPicture, RendererDrawsIt) {
    ASSERT_TRUE(command_exists("rsvg-convert")) << "rsvg-convert is missing: .ci/install-base installs librsvg2-bin";
    std::string svg = plot_of(GetParam());
    std::string path = temporary_path(std::string(GetParam().name) + "_drawn.svg");
    std::string png = path + ".png";
    write_file(path, svg);
    ASSERT_EQ(std::system(("rsvg-convert -o '" + png + "' '" + path + "'").c_str()), 0) << svg.substr(0, 2000);
    std::ifstream drawn(png, std::ios::binary);
    unsigned char header[24] = {};  // the signature, then the IHDR chunk: its length, name, width, height
    drawn.read(reinterpret_cast<char*>(header), sizeof header);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 8), "\x89PNG\r\n\x1a\n");
    auto big_endian = [&](int at) {
        return header[at] << 24 | header[at + 1] << 16 | header[at + 2] << 8 | header[at + 3];
    };
    EXPECT_EQ(big_endian(16), 800);
    EXPECT_EQ(big_endian(20), CANVAS_HEIGHT);
    std::remove(path.c_str());
    std::remove(png.c_str());
}

// Two panels, channel 1 over channel 2, of one width; each names its
// channel in its colour and its axis "mean sample value" (no unit is
// known), has its value ticks, and the offset ticks are under the bottom.
TEST_P(PlotPicture, HasAPanelPerChannelStackedOnOneTimeAxis) {
    std::string svg = plot_of(GetParam());
    EXPECT_EQ(matches(svg, "<g class=\"panel\"").size(), 2u);
    plot_area top = area_of(panel_of(svg, 1)), bottom = area_of(panel_of(svg, 2));
    EXPECT_EQ(top.left, bottom.left);
    EXPECT_EQ(top.right, bottom.right);
    EXPECT_EQ(top.bottom - top.top, bottom.bottom - bottom.top);
    EXPECT_LT(top.bottom + 20, bottom.top) << "room for the bottom panel's name";
    for (int channel = 1; channel <= 2; channel++) {
        std::string panel = panel_of(svg, channel);
        std::string name = "Channel " + std::to_string(channel);
        EXPECT_EQ(matches(panel, "<text class=\"panel-name\"[^>]* fill=\"" + std::string(COLOURS[channel - 1]) +
                                     "\">" + name + "</text>")
                      .size(),
                  1u)
            << panel.substr(0, 1000);
        auto labels = matches(panel, "<text class=\"y-label\"[^>]*rotate\\(-90\\)[^>]*>([^<]*)</text>");
        ASSERT_EQ(labels.size(), 1u);
        EXPECT_EQ(labels[0][1], "mean sample value");
        EXPECT_GE(ticks_of(panel, "y-tick", "y1").size(), 2u);
        EXPECT_EQ(ticks_of(panel, "x-tick", "x1").empty(), channel == 1);
    }
    EXPECT_EQ(svg.find("mean sample value ("), std::string::npos) << "a unit that is not known";
}

TEST_P(PlotPicture, CurvesAndBandsLieOnTheMeansAndStandardErrors) {
    const plot_case& c = GetParam();
    std::string svg = plot_of(c);
    axis_map across = offset_axis(svg, c);
    bool whole = keeps_every_position(c, across);
    for (int channel = 1; channel <= 2; channel++) {
        std::string panel = panel_of(svg, channel);
        axis_map upward = value_axis(panel);
        std::string what = "channel " + std::to_string(channel);
        std::vector<point> curve = points_of(panel, "mean-" + std::to_string(channel));
        std::vector<point> band = points_of(panel, "band-" + std::to_string(channel));
        EXPECT_EQ(curve.empty(), c.events < 1 || window_length == 0) << what;
        EXPECT_EQ(band.empty(), c.events < 2 || window_length == 0) << what;
        if (!curve.empty()) expect_line_of(curve, expected_points(channel, 0, false, c, across, upward), whole, what);
        if (band.empty()) continue;
        std::vector<point> edges = expected_points(channel, 1, false, c, across, upward);
        std::vector<point> lower = expected_points(channel, -1, true, c, across, upward);
        edges.insert(edges.end(), lower.begin(), lower.end());
        expect_line_of(band, edges, whole, what + " band");
    }
    auto events = matches(svg, "<g class=\"event\"><line x1=\"([0-9.]+)\"");
    ASSERT_EQ(events.size(), 2u) << "an event line in each panel";
    for (const auto& event : events) EXPECT_NEAR(value_at(across, number(event[1])), 0.0, tolerance(across));
}

// Where positions fall within one pixel column, a line keeps at most four
// of them there (a band two lines, one there and one back); the plot
// stays small whatever the window.
TEST_P(PlotPicture, KeepsAtMostFourPointsAPixelColumn) {
    const plot_case& c = GetParam();
    std::string svg = plot_of(c);
    for (int channel = 1; channel <= 2; channel++) {
        EXPECT_LE(most_in_a_column(points_of(svg, "mean-" + std::to_string(channel))), 4u);
        EXPECT_LE(most_in_a_column(points_of(svg, "band-" + std::to_string(channel))), 8u);
    }
    EXPECT_LE(svg.size(), PLOT_BYTES);
}

// The offset axis ends where the window does: its first and last
// positions (or the event, 0, beyond them) on the area's edges; the ticks
// within are round, in ms or whole frames, none missing at either end,
// two to nine of them, their labels clear of each other.
TEST_P(PlotPicture, OffsetAxisEndsWithTheWindowAtRoundTicks) {
    const plot_case& c = GetParam();
    std::string svg = plot_of(c);
    axis_map across = offset_axis(svg, c);
    std::vector<tick> ticks = ticks_of(svg, "x-tick", "x1");
    ASSERT_GE(ticks.size(), 2u);
    EXPECT_LE(ticks.size(), 9u);
    expect_round_ticks(ticks, across);
    double step = ticks[1].value - ticks[0].value;
    if (c.rate == 0) {
        EXPECT_GE(step, 1) << "frames are whole";
    }
    for (const tick& t : ticks) {
        EXPECT_GE(t.pixel, across.first_pixel);
        EXPECT_LE(t.pixel, across.last_pixel);
    }
    EXPECT_LT(ticks.front().value - step, across.first_value - tolerance(across)) << "a tick missing at the start";
    EXPECT_GT(ticks.back().value + step, across.last_value + tolerance(across)) << "a tick missing at the end";
    for (size_t i = 1; i < ticks.size(); i++) {
        double room = static_cast<double>(ticks[i - 1].label.size() + ticks[i].label.size()) / 2 * 7.5;
        EXPECT_GT(ticks[i].pixel - ticks[i - 1].pixel, room) << ticks[i - 1].label << " and " << ticks[i].label;
    }
}

TEST_P(PlotPicture, TitleCountsTheEventsAndAxisNamesItsUnit) {
    const plot_case& c = GetParam();
    std::string svg = plot_of(c);
    std::string count = "Average of " + std::to_string(c.events) + (c.events == 1 ? " event" : " events");
    EXPECT_NE(svg.find("<title>" + count + "</title>"), std::string::npos);
    EXPECT_NE(svg.find(">" + count + "</text>"), std::string::npos) << svg.substr(0, 2000);
    EXPECT_NE(svg.find(c.rate > 0 ? "(ms)</text>" : "(frames)</text>"), std::string::npos);
    bool no_window = c.ofs_to + c.ofs_after == 0;
    EXPECT_EQ(svg.find("there is no mean to draw") != std::string::npos, c.events == 0 || no_window);
    EXPECT_EQ(svg.find("standard error</text>") != std::string::npos, c.events >= 2 && !no_window)
        << "the band's legend";
}

// Whatever the values, everything stays on the canvas, and the curves and
// bands inside their panel's plot area.
TEST_P(PlotPicture, StaysOnTheCanvas) {
    std::string svg = plot_of(GetParam());
    for (const auto& m : matches(svg, " (x|y|x1|y1|x2|y2|cx|cy)=\"(-?[0-9.]+)\"")) {
        std::string name = m[1];
        double limit = name.find('x') != std::string::npos ? 800 : CANVAS_HEIGHT;
        EXPECT_GE(number(m[2]), 0) << m[0];
        EXPECT_LE(number(m[2]), limit) << m[0];
    }
    for (int channel = 1; channel <= 2; channel++) {
        std::string panel = panel_of(svg, channel);
        plot_area area = area_of(panel);
        for (std::string name : {"mean-", "band-"})
            for (point p : points_of(panel, name + std::to_string(channel))) {
                EXPECT_TRUE(p.x >= area.left && p.x <= area.right && p.y >= area.top && p.y <= area.bottom)
                    << name << channel << " " << p.x << "," << p.y;
            }
    }
}

// Each panel's value axis spans every mean and band of its channel, and
// ends within one tick step of them, so the curves fill the panel. A
// single value, or a spread too narrow for labels of about seven
// significant digits, is given room about its middle instead.
TEST_P(PlotPicture, ValueAxisFitsTheMeansAndBandsWithinOneStep) {
    const plot_case& c = GetParam();
    std::string svg = plot_of(c);
    if (c.events == 0 || window_length == 0) return;  // nothing drawn: no range to fit
    for (int channel = 1; channel <= 2; channel++) {
        double low = INFINITY, high = -INFINITY;
        for (int j = 0; j < window_length; j++) {
            position_moments m = moments_at(j, channel);
            double se = m.has_spread ? m.se : 0;
            low = std::min(low, m.mean - se);
            high = std::max(high, m.mean + se);
        }
        std::vector<tick> ticks = ticks_of(panel_of(svg, channel), "y-tick", "y1");
        ASSERT_GE(ticks.size(), 2u);
        double step = ticks[1].value - ticks[0].value;
        double first = ticks.front().value, last = ticks.back().value;
        EXPECT_LE(first, low + step * 1e-9) << "channel " << channel;
        EXPECT_GE(last, high - step * 1e-9) << "channel " << channel;
        bool widened = high - low < std::max(std::max(std::fabs(low), std::fabs(high)) / 1e6, 1e-9);
        if (widened) continue;
        EXPECT_GT(first, low - step) << "channel " << channel << ": a whole empty step below the lowest value";
        EXPECT_LT(last, high + step) << "channel " << channel << ": a whole empty step above the highest value";
    }
}

std::string case_name(const testing::TestParamInfo<plot_case>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Plot, PlotPicture, testing::ValuesIn(CASES), case_name);

// ---------------------------------------------------- the offset axis, pinned

struct offset_axis_case {
    const char* name;
    int ofs_to;
    int ofs_after;
    double rate;
    double first_edge;  // the values at the plot area's left and right edges
    double last_edge;
    std::vector<std::string> labels;
};

void PrintTo(const offset_axis_case& c, std::ostream* out) { *out << c.name; }

const offset_axis_case OFFSET_AXIS_CASES[] = {
    {"w1_before_event", 1, 0, 0, -1, 0, {"-1", "0"}},
    {"w1_at_event", 0, 1, 0, -1, 1, {"-1", "0", "1"}},
    {"w1_before_event_ms", 1, 0, 1000, -1, 0, {"-1", "-0.8", "-0.6", "-0.4", "-0.2", "0"}},
    {"w2", 1, 1, 0, -1, 0, {"-1", "0"}},
    {"w2_ms", 1, 1, 44100, -1000 / 44100.0, 0, {"-0.02", "-0.015", "-0.01", "-0.005", "0"}},
    {"w2_after_event", 0, 2, 0, 0, 1, {"0", "1"}},
    {"w255", 127, 128, 0, -127, 127, {"-100", "-50", "0", "50", "100"}},
    {"w255_ms_ends_at_127", 127, 128, 1000, -127, 127, {"-100", "-50", "0", "50", "100"}},
    {"w255_ms_44100", 127, 128, 44100, -127000 / 44100.0, 127000 / 44100.0, {"-2", "-1", "0", "1", "2"}},
    {"w1000", 500, 500, 0, -500, 499, {"-400", "-200", "0", "200", "400"}},
    {"w1000_ms", 500, 500, 2048, -500000 / 2048.0, 499000 / 2048.0,
     {"-200", "-150", "-100", "-50", "0", "50", "100", "150", "200"}},
    {"w1000_after_event_ms", 0, 1000, 1000, 0, 999, {"0", "200", "400", "600", "800"}},
    {"w32768", 16384, 16384, 0, -16384, 16383, {"-15000", "-10000", "-5000", "0", "5000", "10000", "15000"}},
    {"w32768_ms", 16384, 16384, 512, -32000, 16383000 / 512.0, {"-30000", "-20000", "-10000", "0", "10000", "20000", "30000"}},
    {"w32768_ms_1e12", 16384, 16384, 1e12, -16384000 / 1e12, 16383000 / 1e12,
     {"-0.000015", "-0.00001", "-0.000005", "0", "0.000005", "0.00001", "0.000015"}},
    {"w32768_ms_slowest_rate", 16384, 16384, 1e-6, -16384000 / 1e-6, 16383000 / 1e-6,
     {"-1.5e13", "-1e13", "-5e12", "0", "5e12", "1e13", "1.5e13"}},
};

class PlotOffsetAxis : public testing::TestWithParam<offset_axis_case> {};

TEST_P(PlotOffsetAxis, EndsWithTheWindowAtRoundTicks) {
    const offset_axis_case& c = GetParam();
    std::string svg = plot_of({c.name, c.ofs_to, c.ofs_after, 3, c.rate, samples::wave});
    plot_area area = area_of(panel_of(svg, 2));
    EXPECT_EQ(area.left, 110);
    EXPECT_EQ(area.right, 770);
    axis_map across{area.left, area.right, c.first_edge, c.last_edge};
    std::vector<tick> ticks = ticks_of(svg, "x-tick", "x1");
    std::vector<std::string> labels;
    for (const tick& t : ticks) labels.push_back(t.label);
    EXPECT_EQ(labels, c.labels);
    for (const tick& t : ticks)
        EXPECT_NEAR(value_at(across, t.pixel), t.value, tolerance(across) * 2) << "tick " << t.label;
    // The first and last positions are drawn on the edges.
    std::vector<point> curve = points_of(svg, "mean-1");
    ASSERT_FALSE(curve.empty());
    double first_position = offset_value({"", c.ofs_to, c.ofs_after, 3, c.rate, samples::wave}, -c.ofs_to);
    double last_position = offset_value({"", c.ofs_to, c.ofs_after, 3, c.rate, samples::wave}, c.ofs_after - 1);
    EXPECT_NEAR(curve.front().x, pixel_at(across, first_position), PIXEL_TOLERANCE);
    EXPECT_NEAR(curve.back().x, pixel_at(across, last_position), PIXEL_TOLERANCE);
    EXPECT_NE(svg.find(c.rate > 0 ? "Offset from the event (ms)" : "Offset from the event (frames)"),
              std::string::npos);
}

std::string offset_case_name(const testing::TestParamInfo<offset_axis_case>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Plot, PlotOffsetAxis, testing::ValuesIn(OFFSET_AXIS_CASES), offset_case_name);

// ------------------------------------------- a spike in a window of 32,768

struct spike_case {
    const char* name;
    int position;  // of the spike, 0 to 32767
};

void PrintTo(const spike_case& c, std::ostream* out) { *out << c.name; }

const spike_case SPIKE_CASES[] = {
    {"first", 0}, {"second", 1}, {"middle_of_a_column", 5001}, {"before_event", 16383},
    {"at_event", 16384}, {"late", 30000}, {"last_but_one", 32766}, {"last", 32767},
};

class PlotSpike : public testing::TestWithParam<spike_case> {};

// Every position 0 but one: channel 1 up to 1000 there, channel 2 down to
// -1000. Each of ~50 positions a pixel column keeps its peak.
TEST_P(PlotSpike, SinglePositionSpikeSurvivesTheReduction) {
    const int j = GetParam().position;
    plot_case c{"spike", 16384, 16384, 3, 1000, samples::zero};
    fill_summary(c);
    for (int e = 0; e < 3; e++) add_sample(j, 1, 1000), add_sample(j, 2, -1000);
    std::string svg = format_checked();
    axis_map across = offset_axis(svg, c);
    for (int channel = 1; channel <= 2; channel++) {
        std::string panel = panel_of(svg, channel);
        axis_map upward = value_axis(panel);
        std::vector<point> curve = points_of(panel, "mean-" + std::to_string(channel));
        ASSERT_GE(curve.size(), 2u);
        EXPECT_LE(curve.size(), 4u * 661) << "reduced to pixel columns";
        double spike = channel == 1 ? 1000 : -1000;
        point peak = pixel_at(upward, spike) < pixel_at(upward, 0)
                         ? *std::min_element(curve.begin(), curve.end(), [](point a, point b) { return a.y < b.y; })
                         : *std::max_element(curve.begin(), curve.end(), [](point a, point b) { return a.y < b.y; });
        EXPECT_NEAR(value_at(upward, peak.y), spike, tolerance(upward)) << "channel " << channel;
        EXPECT_NEAR(peak.x, pixel_at(across, offset_value(c, j - c.ofs_to)), PIXEL_TOLERANCE);
        // Zero on either side of the spike's column: the line goes back down.
        for (size_t i = 0; i + 1 < curve.size(); i++) EXPECT_LE(curve[i].x, curve[i + 1].x) << "in the window's order";
        EXPECT_NEAR(value_at(upward, curve.front().y), j == 0 ? spike : 0, tolerance(upward));
        EXPECT_NEAR(value_at(upward, curve.back().y), j == 32767 ? spike : 0, tolerance(upward));
        auto band = points_of(panel, "band-" + std::to_string(channel));
        ASSERT_FALSE(band.empty());
        EXPECT_TRUE(std::any_of(band.begin(), band.end(), [&](point p) { return near(p, peak); }))
            << "the band keeps the spike too";
    }
}

std::string spike_name(const testing::TestParamInfo<spike_case>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Plot, PlotSpike, testing::ValuesIn(SPIKE_CASES), spike_name);

// ------------------------------------------------------------ other tests

// A channel that swings ±500 leaves the other's 12-unit response the
// height of its own panel.
TEST(Plot, EachPanelHasItsOwnScale) {
    plot_case c{"offset_beside_small", 20, 44, 10, 1000, samples::offset_beside_small};
    std::string svg = plot_of(c);
    plot_area area = area_of(panel_of(svg, 2));
    std::vector<point> small = points_of(svg, "mean-2");
    std::vector<point> large = points_of(svg, "mean-1");
    ASSERT_FALSE(small.empty());
    ASSERT_FALSE(large.empty());
    auto height = [](const std::vector<point>& line) {
        auto [low, high] = std::minmax_element(line.begin(), line.end(), [](point a, point b) { return a.y < b.y; });
        return high->y - low->y;
    };
    EXPECT_GT(height(small), 0.6 * (area.bottom - area.top)) << "the 12-unit response is flattened";
    EXPECT_GT(height(large), 0.6 * (area.bottom - area.top));
    std::vector<tick> ticks = ticks_of(panel_of(svg, 2), "y-tick", "y1");
    ASSERT_GE(ticks.size(), 2u);
    EXPECT_LE(ticks.back().value - ticks.front().value, 30) << "channel 2's axis spans channel 1's values";
    ticks = ticks_of(panel_of(svg, 1), "y-tick", "y1");
    ASSERT_GE(ticks.size(), 2u);
    EXPECT_LE(ticks.front().value, -500);
    EXPECT_GE(ticks.back().value, 500);
}

// The legend's swatch for the band is painted as the bands are: half in
// each channel's colour, with the bands' opacities.
TEST(Plot, BandSwatchHasTheBandsColours) {
    std::string svg = plot_of(CASES[0]);
    for (int channel = 1; channel <= 2; channel++) {
        std::string number = std::to_string(channel);
        auto band = matches(svg, "<polygon class=\"band-" + number + "\" (fill=\"[^\"]*\" fill-opacity=\"[^\"]*\" "
                                                                     "stroke=\"[^\"]*\" stroke-opacity=\"[^\"]*\")");
        ASSERT_EQ(band.size(), 1u);
        EXPECT_NE(band[0][1].str().find(COLOURS[channel - 1]), std::string::npos);
        auto swatch = matches(svg, "<g class=\"legend\"><rect[^>]*class=\"swatch-1\"[^>]*/><rect[^>]*class=\"swatch-2\"");
        ASSERT_EQ(swatch.size(), 1u);
        EXPECT_EQ(matches(svg, "<rect[^>]* class=\"swatch-" + number + "\" " + band[0][1].str() + "/>").size(), 1u)
            << "the swatch of channel " << channel << " is not painted as its band";
    }
    EXPECT_EQ(svg.find("#888"), std::string::npos) << "a grey swatch";
    EXPECT_EQ(plot_of(CASES[6]).find("swatch"), std::string::npos) << "one event: no band, no swatch";
}

// The largest plot: noise over 32,768 positions, four points of many
// digits in every pixel column of every line, long labels, every setting
// in the titles; PLOT_BYTES holds it and the rest of the plot stays
// within PLOT_FRAME_BYTES.
TEST(Plot, LargestPlotFitsItsRoom) {
    plot_case c{"largest", 16384, 16384, 3, 1e-6, samples::wave};
    std::string svg = plot_of(c);
    epochs = epoch_settings{true, true, {65535, 65535}, true};
    skipped_for_dropout = skipped_for_amplitude = INT64_MAX;
    std::string largest = format_checked();
    EXPECT_NE(largest.find("Skipped: 9223372036854775807 over a dropout"), std::string::npos);
    size_t points = 0;
    for (const std::string& list : point_lists(largest, "")) points += list.size();
    EXPECT_GT(points, 6 * 4 * 661 * 12u) << "four points a column on every line";
    EXPECT_LE(largest.size() - points, PLOT_FRAME_BYTES);
    EXPECT_LE(largest.size(), PLOT_BYTES);
    epochs = epoch_settings{false, false, {0, 0}, false};
    skipped_for_dropout = skipped_for_amplitude = 0;
}

// The across merge's plot: the units' mean and its se across units in each
// panel, titled with K and N.
TEST(Plot, AcrossMergeDrawsTheGrandAverageInTwoPanels) {
    plot_case c{"units", 100, 900, 40, 1000, samples::wave};
    fill_summary(c);
    start_across();
    // 12 units, half of them 0.1 above the drawn mean and half below.
    for (int unit = 0; unit < 12; unit++) {
        for (int j = 0; j < window_length; j++)
            for (int channel = 1; channel <= 2; channel++) {
                double mean = channel == 1 ? 400 + (j == 500 ? 300 : 0) : 0.25 * std::sin(j / 50.0);
                add_unit_mean(j, channel, mean + (unit % 2 == 0 ? 0.1 : -0.1));
            }
        unit_added();
    }
    finish_across();
    std::string svg = format_checked();
    across_merge = false;
    across_units = 0;
    EXPECT_NE(svg.find("<title>Grand average of 12 units, 40 events</title>"), std::string::npos);
    EXPECT_NE(svg.find("band of &#177; one standard error across them"), std::string::npos);
    EXPECT_EQ(matches(svg, "<g class=\"panel\"").size(), 2u);
    axis_map across = offset_axis(svg, c);
    EXPECT_EQ(ticks_of(svg, "x-tick", "x1").back().label, "800") << "the axis ends at 899 ms";
    for (int channel = 1; channel <= 2; channel++) {
        std::string panel = panel_of(svg, channel);
        axis_map upward = value_axis(panel);
        std::vector<point> curve = points_of(panel, "mean-" + std::to_string(channel));
        std::vector<point> band = points_of(panel, "band-" + std::to_string(channel));
        ASSERT_FALSE(curve.empty());
        ASSERT_FALSE(band.empty());
        auto [low, high] = std::minmax_element(curve.begin(), curve.end(), [](point a, point b) { return a.y < b.y; });
        double top = value_at(upward, low->y), bottom = value_at(upward, high->y);
        if (channel == 1) {
            EXPECT_NEAR(top, 700, tolerance(upward)) << "the peak at one position";
            EXPECT_NEAR(bottom, 400, tolerance(upward));
        } else {
            EXPECT_GT(top, 0.24) << "channel 2's quarter wave has its own scale";
            EXPECT_LT(bottom, -0.24);
            EXPECT_LT(upward.last_value - upward.first_value, 1);
        }
        EXPECT_NEAR(curve.back().x, pixel_at(across, 899), PIXEL_TOLERANCE);
    }
}

// A difference's plot: a line at zero in each panel, on each panel's scale.
TEST(Plot, DifferenceHasAZeroLineInEachPanel) {
    plot_case c{"difference", 10, 30, 8, 0, samples::zero};
    fill_summary(c);
    difference_result = true;
    difference_sides[0] = {1, 100, 9, 8, 0, 0};
    difference_sides[1] = {1, 100, 9, 7, 0, 0};
    for (int j = 0; j < window_length; j++) {
        difference_results[0][j] = {true, 300 + j * 10.0, 4};
        difference_results[1][j] = {true, -2 + j * 0.1, 0.5};
    }
    std::string svg = format_checked();
    difference_result = false;
    EXPECT_NE(svg.find("<title>Difference of averages of 8 and 7 events</title>"), std::string::npos);
    for (int channel = 1; channel <= 2; channel++) {
        std::string panel = panel_of(svg, channel);
        axis_map upward = value_axis(panel);
        auto zero = matches(panel, "<g class=\"zero\"><line x1=\"[0-9.]+\" y1=\"([0-9.]+)\"");
        ASSERT_EQ(zero.size(), 1u) << "channel " << channel;
        EXPECT_NEAR(value_at(upward, number(zero[0][1])), 0, tolerance(upward));
        EXPECT_LE(upward.first_value, 0);
    }
    EXPECT_LT(value_axis(panel_of(svg, 2)).last_value, 10) << "channel 2's scale is its own";
}

// Nothing of one plot stays behind to change the next.
TEST(Plot, SameSummaryGivesTheSameBytes) {
    std::string first = plot_of(CASES[0]);
    plot_of(CASES[1]);                     // in milliseconds
    plot_of(CASES[std::size(CASES) - 2]);  // values beyond 16 bits
    plot_of(CASES[std::size(CASES) - 3]);  // reduced to pixel columns
    EXPECT_EQ(plot_of(CASES[0]), first);
}

}  // namespace
