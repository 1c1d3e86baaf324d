// The SVG plot of the average window: a well-formed picture that a real
// renderer draws, whose curves, bands, event line and ticks lie where the
// means, standard errors and offsets put them, for the windows and event
// counts at the edges.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stats/stats.h"
#include "results/summary.h"

namespace {

enum class samples { wave, full_scale, flat, zero, beyond_16_bits };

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
    {"flat", 4, 12, 9, 0, samples::flat},
    {"all_zero", 4, 4, 3, 1000, samples::zero},
    {"full_scale_full_window", 128, 128, 6, 0, samples::full_scale},
    {"beyond_16_bits", 3, 5, 3, 0, samples::beyond_16_bits},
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
                                                                 : 0;
                add_sample(j, channel, sample);
            }
}

// The plot of the case; fails if it wrote past PLOT_BYTES.
std::string plot_of(const plot_case& c) {
    fill_summary(c);
    std::vector<char> room(PLOT_BYTES + 64, '\x7f');
    size_t length = format_plot(room.data());
    EXPECT_LE(length, PLOT_BYTES);
    for (size_t i = PLOT_BYTES; i < room.size(); i++) EXPECT_EQ(room[i], '\x7f') << "written past PLOT_BYTES";
    return std::string(room.data(), std::min(length, PLOT_BYTES));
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

// The points of the polyline or polygon of class `name`; none if absent.
std::vector<point> points_of(const std::string& svg, const std::string& name) {
    std::vector<point> points;
    for (const auto& shape : matches(svg, "class=\"" + name + "\"[^>]*points=\"([^\"]*)\"")) {
        std::string list = shape[1];
        for (const auto& pair : matches(list, "(-?[0-9.]+),(-?[0-9.]+)"))
            points.push_back({number(pair[1]), number(pair[2])});
    }
    return points;
}

// A linear map from pixels to values, read from the first and last tick.
struct axis_map {
    double first_pixel, last_pixel, first_value, last_value;
};

double value_at(const axis_map& map, double pixel) {
    double per_pixel = (map.last_value - map.first_value) / (map.last_pixel - map.first_pixel);
    return map.first_value + (pixel - map.first_pixel) * per_pixel;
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

plot_area area_of(const std::string& svg) {
    auto found = matches(svg, "<rect class=\"plot-area\" x=\"([0-9.]+)\" y=\"([0-9.]+)\" "
                              "width=\"([0-9.]+)\" height=\"([0-9.]+)\"");
    if (found.size() != 1) {
        ADD_FAILURE() << "no single plot area";
        return {0, 0, 1, 1};
    }
    double left = number(found[0][1]), top = number(found[0][2]);
    return {left, top, left + number(found[0][3]), top + number(found[0][4])};
}

// The ticks run from one edge of the area to the other in equal round
// steps (1, 2 or 5 times a power of ten); the map they make.
axis_map checked_axis(const std::vector<tick>& ticks, double lower_edge, double upper_edge) {
    EXPECT_GE(ticks.size(), 2u);
    EXPECT_LE(ticks.size(), 11u);
    if (ticks.size() < 2) return {0, 1, 0, 1};
    axis_map map{ticks.front().pixel, ticks.back().pixel, ticks.front().value, ticks.back().value};
    EXPECT_DOUBLE_EQ(map.first_pixel, lower_edge);
    EXPECT_DOUBLE_EQ(map.last_pixel, upper_edge);
    double step = ticks[1].value - ticks[0].value;
    EXPECT_GT(step, 0);
    double scale = std::pow(10.0, std::floor(std::log10(step)));
    double leading = step / scale;
    EXPECT_TRUE(std::fabs(leading - 1) < 1e-9 || std::fabs(leading - 2) < 1e-9 || std::fabs(leading - 5) < 1e-9)
        << "step " << step;
    for (size_t i = 0; i < ticks.size(); i++) {
        EXPECT_NEAR(ticks[i].value, ticks[0].value + static_cast<double>(i) * step, step * 1e-9) << ticks[i].label;
        EXPECT_NEAR(value_at(map, ticks[i].pixel), ticks[i].value, tolerance(map) * 2) << ticks[i].label;
        EXPECT_LE(ticks[i].label.size(), 12u) << "a label too long for the margin: " << ticks[i].label;
    }
    return map;
}

double offset_value(const plot_case& c, int offset) { return c.rate > 0 ? offset * 1000 / c.rate : offset; }

// `points` are the window's positions at mean + sign * se, from the first
// position on, or from the last back with `backwards`.
void expect_on_moments(const std::vector<point>& points, int channel, int sign, bool backwards, const plot_case& c,
                       const axis_map& across, const axis_map& upward) {
    for (size_t i = 0; i < points.size(); i++) {
        int j = backwards ? window_length - 1 - static_cast<int>(i) : static_cast<int>(i);
        position_moments m = moments_at(j, channel);
        double value = m.mean + sign * m.se;
        EXPECT_NEAR(value_at(across, points[i].x), offset_value(c, j - c.ofs_to), tolerance(across))
            << "channel " << channel << " position " << j;
        EXPECT_NEAR(value_at(upward, points[i].y), value, tolerance(upward) + std::fabs(value) * 1e-12)
            << "channel " << channel << " position " << j << " sign " << sign;
    }
}

std::string temporary_path(const std::string& name) { return testing::TempDir() + "kordanix_plot_" + name; }

void write_file(const std::string& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

bool command_exists(const char* name) {
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

class PlotPicture : public testing::TestWithParam<plot_case> {};

// ------------------------------------------------------------------ tests

TEST_P(PlotPicture, IsStandaloneSvgThatXmllintAccepts) {
    std::string svg = plot_of(GetParam());
    EXPECT_EQ(svg.rfind("<?xml version=\"1.0\"", 0), 0u);
    EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"800\" height=\"520\" "
                       "viewBox=\"0 0 800 520\""),
              std::string::npos);
    ASSERT_TRUE(command_exists("xmllint")) << "xmllint is missing: .ci/install-base installs libxml2-utils";
    std::string path = temporary_path(std::string(GetParam().name) + "_checked.svg");
    write_file(path, svg);
    EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0) << svg;
    std::remove(path.c_str());
}

TEST_P(PlotPicture, RendererDrawsIt) {
    ASSERT_TRUE(command_exists("rsvg-convert")) << "rsvg-convert is missing: .ci/install-base installs librsvg2-bin";
    std::string svg = plot_of(GetParam());
    std::string path = temporary_path(std::string(GetParam().name) + "_drawn.svg");
    std::string png = path + ".png";
    write_file(path, svg);
    ASSERT_EQ(std::system(("rsvg-convert -o '" + png + "' '" + path + "'").c_str()), 0) << svg;
    std::ifstream drawn(png, std::ios::binary);
    unsigned char header[24] = {};  // the signature, then the IHDR chunk: its length, name, width, height
    drawn.read(reinterpret_cast<char*>(header), sizeof header);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(header), 8), "\x89PNG\r\n\x1a\n");
    auto big_endian = [&](int at) {
        return header[at] << 24 | header[at + 1] << 16 | header[at + 2] << 8 | header[at + 3];
    };
    EXPECT_EQ(big_endian(16), 800);
    EXPECT_EQ(big_endian(20), 520);
    std::remove(path.c_str());
    std::remove(png.c_str());
}

TEST_P(PlotPicture, CurvesAndBandsLieOnTheMeansAndStandardErrors) {
    const plot_case& c = GetParam();
    std::string svg = plot_of(c);
    plot_area area = area_of(svg);
    axis_map across = checked_axis(ticks_of(svg, "x-tick", "x1"), area.left, area.right);
    axis_map upward = checked_axis(ticks_of(svg, "y-tick", "y1"), area.bottom, area.top);
    size_t curve_points = c.events >= 1 ? static_cast<size_t>(window_length) : 0;
    size_t band_points = c.events >= 2 ? curve_points * 2 : 0;
    for (int channel = 1; channel <= 2; channel++) {
        std::vector<point> curve = points_of(svg, "mean-" + std::to_string(channel));
        std::vector<point> band = points_of(svg, "band-" + std::to_string(channel));
        ASSERT_EQ(curve.size(), curve_points) << "channel " << channel;
        ASSERT_EQ(band.size(), band_points) << "channel " << channel;
        expect_on_moments(curve, channel, 0, false, c, across, upward);
        if (band.empty()) continue;
        std::vector<point> lower(band.begin() + window_length, band.end());
        band.resize(static_cast<size_t>(window_length));
        expect_on_moments(band, channel, 1, false, c, across, upward);
        expect_on_moments(lower, channel, -1, true, c, across, upward);
    }
    auto event = matches(svg, "<g class=\"event\"><line x1=\"([0-9.]+)\"");
    ASSERT_EQ(event.size(), 1u);
    EXPECT_NEAR(value_at(across, number(event[0][1])), 0.0, tolerance(across));
}

TEST_P(PlotPicture, TitleCountsTheEventsAndAxisNamesItsUnit) {
    const plot_case& c = GetParam();
    std::string svg = plot_of(c);
    std::string count = "Average of " + std::to_string(c.events) + (c.events == 1 ? " event" : " events");
    EXPECT_NE(svg.find("<title>" + count + "</title>"), std::string::npos);
    EXPECT_NE(svg.find(">" + count + "</text>"), std::string::npos) << svg;
    EXPECT_NE(svg.find(c.rate > 0 ? "(ms)</text>" : "(frames)</text>"), std::string::npos);
    bool no_window = c.ofs_to + c.ofs_after == 0;
    EXPECT_EQ(svg.find("there is no mean to draw") != std::string::npos, c.events == 0 || no_window);
    EXPECT_EQ(svg.find("standard error</text>") != std::string::npos, c.events >= 2 && !no_window)
        << "the band's legend";
}

// Whatever the values, everything stays on the canvas, and the curves and
// bands inside the plot area.
TEST_P(PlotPicture, StaysOnTheCanvas) {
    std::string svg = plot_of(GetParam());
    plot_area area = area_of(svg);
    for (const auto& m : matches(svg, " (x|y|x1|y1|x2|y2|cx|cy)=\"(-?[0-9.]+)\"")) {
        std::string name = m[1];
        double limit = name.find('x') != std::string::npos ? 800 : 520;
        EXPECT_GE(number(m[2]), 0) << m[0];
        EXPECT_LE(number(m[2]), limit) << m[0];
    }
    for (const char* name : {"mean-1", "mean-2", "band-1", "band-2"})
        for (point p : points_of(svg, name)) {
            EXPECT_TRUE(p.x >= area.left && p.x <= area.right && p.y >= area.top && p.y <= area.bottom)
                << name << " " << p.x << "," << p.y;
        }
}

// The value axis spans every mean and band, and ends within one tick step
// of them, so the curves fill the area. A single value, or a spread too
// narrow for labels of about seven significant digits, is given room
// about its middle instead.
TEST_P(PlotPicture, ValueAxisFitsTheMeansAndBandsWithinOneStep) {
    const plot_case& c = GetParam();
    std::string svg = plot_of(c);
    if (c.events == 0 || window_length == 0) return;  // nothing drawn: no range to fit
    double low = INFINITY, high = -INFINITY;
    for (int j = 0; j < window_length; j++)
        for (int channel = 1; channel <= 2; channel++) {
            position_moments m = moments_at(j, channel);
            double se = m.has_spread ? m.se : 0;
            low = std::min(low, m.mean - se);
            high = std::max(high, m.mean + se);
        }
    std::vector<tick> ticks = ticks_of(svg, "y-tick", "y1");
    ASSERT_GE(ticks.size(), 2u);
    double step = ticks[1].value - ticks[0].value;
    double first = ticks.front().value, last = ticks.back().value;
    EXPECT_LE(first, low + step * 1e-9);
    EXPECT_GE(last, high - step * 1e-9);
    bool widened = high - low < std::max(std::max(std::fabs(low), std::fabs(high)) / 1e6, 1e-9);
    if (widened) return;
    EXPECT_GT(first, low - step) << "a whole empty step below the lowest value";
    EXPECT_LT(last, high + step) << "a whole empty step above the highest value";
}

std::string case_name(const testing::TestParamInfo<plot_case>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Plot, PlotPicture, testing::ValuesIn(CASES), case_name);

// Nothing of one plot stays behind to change the next.
TEST(Plot, SameSummaryGivesTheSameBytes) {
    std::string first = plot_of(CASES[0]);
    plot_of(CASES[1]);                     // in milliseconds
    plot_of(CASES[std::size(CASES) - 1]);  // values beyond 16 bits
    EXPECT_EQ(plot_of(CASES[0]), first);
}

}  // namespace
