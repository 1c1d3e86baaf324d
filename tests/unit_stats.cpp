// Event-window accumulation, the stat.txt table and the stat.pcm waveform.
#include <algorithm>
#include <bit>
#include <random>
#include <cfloat>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "edgy_samples.h"
#include "frames/frames.h"
#include "report_text.h"
#include "stats/stats.h"

namespace {

int16_t channel1(uint32_t frame) { return static_cast<int16_t>(frame & 0xFFFF); }
int16_t channel2(uint32_t frame) { return static_cast<int16_t>(frame >> 16); }
uint32_t make_frame(int ch1, int ch2) {
    return (static_cast<uint32_t>(ch1) & 0xFFFF) | (static_cast<uint32_t>(ch2) << 16);
}

// Kept frame i of a fixture: channel-1 values of both signs with the keep
// flag and, for an event, the event flag; channel 2 of both signs and 0 at
// every fifth frame (a zero counts +1).
uint32_t fixture_frame(int i, bool event) {
    uint32_t raw1 = (i % 2 == 0 ? 0x0100u : 0x8000u) + static_cast<uint32_t>(i) * 0x40u;
    raw1 = (raw1 & ~0x11u & 0xFFFFu) | KEEP_FLAG | (event ? EVENT_FLAG : 0u);
    int ch2 = i % 5 == 0 ? 0 : (i % 2 == 0 ? 1 : -1) * (i * 97 % 30000 + 1);
    return raw1 | (static_cast<uint32_t>(ch2) << 16);
}

struct expected_sums {
    std::vector<int64_t> sum1, sum2, sign1, sign2;
    std::vector<square_total> squares1, squares2;
    int64_t events;        // qualifying
    int64_t event_frames;  // every frame with the event flag
};

// The windows of the given events added position by position, and the
// event frames among all the frames.
expected_sums windows_of(const std::vector<uint32_t>& frames, const std::vector<int>& events, int ofs_to, int ofs_after) {
    int w = ofs_to + ofs_after;
    expected_sums e{std::vector<int64_t>(WINDOW_CAPACITY), std::vector<int64_t>(WINDOW_CAPACITY),
                    std::vector<int64_t>(WINDOW_CAPACITY), std::vector<int64_t>(WINDOW_CAPACITY),
                    std::vector<square_total>(WINDOW_CAPACITY), std::vector<square_total>(WINDOW_CAPACITY),
                    static_cast<int64_t>(events.size()), 0};
    for (int v : events)
        for (int j = 0; j < w; j++) {
            uint32_t frame = frames[static_cast<size_t>(v - ofs_to + j)];
            e.sum1[j] += channel1(frame);
            e.sum2[j] += channel2(frame);
            e.sign1[j] += channel1(frame) < 0 ? -1 : 1;
            e.sign2[j] += channel2(frame) < 0 ? -1 : 1;
            e.squares1[j] += static_cast<square_total>(channel1(frame) * channel1(frame));
            e.squares2[j] += static_cast<square_total>(channel2(frame) * channel2(frame));
        }
    for (uint32_t frame : frames) e.event_frames += (frame & EVENT_FLAG) != 0;
    return e;
}

std::string decimal(square_total value) {
    std::string digits;
    do digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
    while ((value /= 10) != 0);
    return digits;
}

// The kept frames of the run, as the filter passes them on.
std::vector<uint32_t> kept_so_far;

// Streams the kept frames through the accumulation in pieces of `piece`
// frames, each put where the run's filter puts it: after the room for the
// frames of earlier pieces, with slack after it (filled with events, so a
// window that reads past its end shows).
void accumulate_events(int ofs_to, int ofs_after, size_t piece = SIZE_MAX, bool with_squares = false,
                       const epoch_settings& settings = epoch_settings{false, false, {0, 0}, false}) {
    size_t largest = std::min(piece, kept_so_far.size());
    std::vector<uint32_t> buffer(static_cast<size_t>(KEPT_HISTORY) + largest + FRAME_SLACK, 0xFFFFFFFFu);
    uint32_t* kept = buffer.data() + KEPT_HISTORY;
    start_accumulation(ofs_to, ofs_after, with_squares, settings);
    for (size_t from = 0; from < kept_so_far.size() || from == 0; from += piece) {
        size_t count = std::min(piece, kept_so_far.size() - from);
        std::copy(kept_so_far.begin() + static_cast<std::ptrdiff_t>(from),
                  kept_so_far.begin() + static_cast<std::ptrdiff_t>(from + count), kept);
        std::fill(kept + count, kept + count + FRAME_SLACK, 0xFFFFFFFFu);
        accumulate_piece(kept, static_cast<int64_t>(count));
        if (count == 0) break;
    }
}

class Accumulation : public ::testing::Test {
protected:
    void TearDown() override { kept_so_far.clear(); }

    // The kept frames as the filter passes them on; the accumulators are
    // soiled first, as a window of every position would leave them, so a
    // missing reset shows.
    void set_kept(const std::vector<uint32_t>& frames) {
        kept_so_far = frames;
        for (int j = 0; j < WINDOW_CAPACITY; j++) sum1[j] = sum2[j] = sign1[j] = sign2[j] = 7777;
        for (int j = 0; j < WINDOW_CAPACITY; j++) squares1[j] = squares2[j] = 7777;
        window_length = WINDOW_CAPACITY;
        qualifying_events = event_frames = 7777;
    }

    // Without squares, the sums of squares and the event-frame count stay 0.
    static void expect_sums(const expected_sums& e, bool with_squares = false) {
        EXPECT_EQ(qualifying_events, e.events);
        EXPECT_EQ(event_frames, with_squares ? e.event_frames : 0);
        for (int j = 0; j < window_length; j++) {  // the sums past the window are never read
            SCOPED_TRACE("position " + std::to_string(j));
            ASSERT_EQ(sum1[j], e.sum1[j]);
            ASSERT_EQ(sum2[j], e.sum2[j]);
            ASSERT_EQ(sign1[j], e.sign1[j]);
            ASSERT_EQ(sign2[j], e.sign2[j]);
            ASSERT_EQ(decimal(squares1[j]), decimal(with_squares ? e.squares1[j] : 0));
            ASSERT_EQ(decimal(squares2[j]), decimal(with_squares ? e.squares2[j] : 0));
        }
    }
};

std::vector<uint32_t> fixture(int count, const std::vector<int>& events) {
    std::vector<uint32_t> frames;
    for (int i = 0; i < count; i++) {
        bool event = false;
        for (int v : events) event = event || v == i;
        frames.push_back(fixture_frame(i, event));
    }
    return frames;
}

// ofs_to 2, ofs_after 3, ten kept frames: only events at 3 to 6 have a whole
// window with a frame before it and one after it.
TEST_F(Accumulation, QualificationBoundaries) {
    for (int v = 0; v < 10; v++) {
        SCOPED_TRACE("event at kept index " + std::to_string(v));
        std::vector<uint32_t> frames = fixture(10, {v});
        set_kept(frames);
        accumulate_events(2, 3);
        EXPECT_EQ(window_length, 5);
        bool qualifies = v >= 3 && v <= 6;
        expect_sums(windows_of(frames, qualifies ? std::vector<int>{v} : std::vector<int>{}, 2, 3));
    }
}

TEST_F(Accumulation, EventAtThreeAddsKeptFramesOneToFive) {
    std::vector<uint32_t> frames = fixture(10, {3});
    set_kept(frames);
    accumulate_events(2, 3);
    for (int j = 0; j < 5; j++) {
        EXPECT_EQ(sum1[j], channel1(frames[static_cast<size_t>(1 + j)])) << j;
        EXPECT_EQ(sum2[j], channel2(frames[static_cast<size_t>(1 + j)])) << j;
        EXPECT_EQ(sign1[j], channel1(frames[static_cast<size_t>(1 + j)]) < 0 ? -1 : 1) << j;
        EXPECT_EQ(sign2[j], channel2(frames[static_cast<size_t>(1 + j)]) < 0 ? -1 : 1) << j;
    }
    EXPECT_EQ(window_length, 5);  // nothing past the window is reported
}

struct window_case {
    const char* name;
    int count;
    std::vector<int> events;
    int ofs_to, ofs_after;
    std::vector<int> qualifying;
};

void PrintTo(const window_case& c, std::ostream* os) { *os << c.name; }

class Windows : public Accumulation, public ::testing::WithParamInterface<window_case> {};

TEST_P(Windows, AddsTheWindowOfEveryQualifyingEvent) {
    const window_case& c = GetParam();
    std::vector<uint32_t> frames = fixture(c.count, c.events);
    for (bool with_squares : {false, true}) {
        SCOPED_TRACE(with_squares ? "with squares" : "without squares");
        set_kept(frames);
        accumulate_events(c.ofs_to, c.ofs_after, SIZE_MAX, with_squares);
        EXPECT_EQ(window_length, c.ofs_to + c.ofs_after);
        expect_sums(windows_of(frames, c.qualifying, c.ofs_to, c.ofs_after), with_squares);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Windows,
    ::testing::Values(
        // W = 0: every accumulator is cleared, nothing is added; the events
        // after the first still qualify and count.
        window_case{"empty_window", 6, {0, 1, 2, 3, 4, 5}, 0, 0, {1, 2, 3, 4, 5}},
        window_case{"no_kept_frames", 0, {}, 3, 3, {}},
        window_case{"no_event", 20, {}, 3, 3, {}},
        // ofs_to = 0: index 0 never qualifies, index 1 does.
        window_case{"ofs_to_zero", 3, {0, 1, 2}, 0, 1, {1}},
        // Only frames before the event: the event itself is not in the window.
        window_case{"ofs_after_zero", 6, {0, 1, 2, 3, 4, 5}, 2, 0, {3, 4, 5}},
        // Two events one frame apart, W = 4: shared frames are added twice, at
        // different positions, event frames as ordinary samples.
        window_case{"overlapping", 12, {4, 5}, 1, 3, {4, 5}},
        window_case{"dense_events", 12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 2, 2, {3, 4, 5, 6, 7, 8, 9}},
        // The largest window: events at 129 and 171 of 300 qualify; 128 and 172
        // lie just outside.
        window_case{"both_offsets_128", 300, {128, 129, 171, 172}, 128, 128, {129, 171}},
        window_case{"window_of_all_but_two", 258, {1, 129, 257}, 128, 128, {129}},
        // Events scattered over long quiet stretches, next to each other and
        // at the edges of what qualifies: none may be skipped or doubled.
        window_case{"sparse_events",
                    100,
                    {3, 18, 19, 34, 35, 50, 66, 80, 94, 95, 96, 97, 99},
                    2,
                    3,
                    {3, 18, 19, 34, 35, 50, 66, 80, 94, 95, 96}},
        // Events 17 frames apart: each follows a stretch of 16 quiet frames.
        window_case{"events_after_quiet_stretches",
                    200,
                    {3, 20, 37, 60, 77, 94, 111, 150, 167, 196, 197, 199},
                    2,
                    3,
                    {3, 20, 37, 60, 77, 94, 111, 150, 167, 196}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Accumulation, ChannelOneKeepsItsFlagBits) {
    // 0x0011 is 17 and 0xFFFF is -1: the flags are part of the numbers.
    set_kept({0x00000001, 0x00000011, 0x0000FFFF, 0x00000001});
    accumulate_events(0, 1, SIZE_MAX, true);
    EXPECT_EQ(sum1[0], 17 - 1);
    EXPECT_EQ(decimal(squares1[0]), "290");
    EXPECT_EQ(sign1[0], 0);
    EXPECT_EQ(sum2[0], 0);
    EXPECT_EQ(sign2[0], 2) << "a zero sample counts +1";
}

// The kept frames arrive piece by piece: however the pieces split windows
// and events, including windows longer than a piece and inputs shorter than
// a window, the sums (and the sums of squares) are those of the whole
// buffer at once.
TEST_F(Accumulation, PiecesOfAnySizeGiveTheSumsOfTheWhole) {
    std::mt19937 random(2024);
    struct window {
        int ofs_to, ofs_after;
    } windows[] = {{0, 0}, {0, 1}, {1, 0}, {2, 3}, {5, 17}, {16, 16}, {40, 3}, {128, 128}};
    for (const window& w : windows) {
        for (int length : {0, 1, 5, w.ofs_to + w.ofs_after, w.ofs_to + w.ofs_after + 2, 700}) {
            std::vector<uint32_t> frames(static_cast<size_t>(length));
            for (uint32_t& frame : frames) {
                frame = edgy_sample(random) | edgy_sample(random) << 16;
                frame = (frame & ~EVENT_FLAG) | KEEP_FLAG | (random() % 7 == 0 ? EVENT_FLAG : 0);
            }
            std::vector<int> events;
            for (int v = w.ofs_to + 1; v + w.ofs_after < length; v++)
                if (frames[static_cast<size_t>(v)] & EVENT_FLAG) events.push_back(v);
            expected_sums expected = windows_of(frames, events, w.ofs_to, w.ofs_after);
            for (size_t piece : {1, 2, 3, 7, 16, 17, 100, 255, 256, 257, 1000}) {
                for (bool with_squares : {false, true}) {
                    SCOPED_TRACE("window " + std::to_string(w.ofs_to) + "+" + std::to_string(w.ofs_after) + ", " +
                                 std::to_string(length) + " frames, pieces of " + std::to_string(piece) +
                                 (with_squares ? ", with squares" : ""));
                    set_kept(frames);
                    accumulate_events(w.ofs_to, w.ofs_after, piece, with_squares);
                    EXPECT_EQ(window_length, w.ofs_to + w.ofs_after);
                    expect_sums(expected, with_squares);
                }
            }
        }
    }
}

// Events on most frames: the batches fill and are emptied within a piece
// and across pieces, on the plain path and on the epoch path (a --reject
// at the widest range takes every window there, one at a time).
TEST_F(Accumulation, FullBatchesWithinAndAcrossPieces) {
    const epoch_settings plain = {false, false, {0, 0}, false};
    const epoch_settings every_epoch = {false, false, {65535, 65535}, false};
    std::mt19937 random(2025);
    std::vector<uint32_t> frames(3000);
    for (uint32_t& frame : frames) {
        frame = edgy_sample(random) | edgy_sample(random) << 16;
        frame = (frame & ~EVENT_FLAG) | KEEP_FLAG | (random() % 16 != 0 ? EVENT_FLAG : 0);
    }
    struct window {
        int ofs_to, ofs_after;
    } windows[] = {{2, 3}, {128, 128}};
    for (const window& w : windows) {
        std::vector<int> events;
        for (int v = w.ofs_to + 1; v + w.ofs_after < static_cast<int>(frames.size()); v++)
            if (frames[static_cast<size_t>(v)] & EVENT_FLAG) events.push_back(v);
        expected_sums expected = windows_of(frames, events, w.ofs_to, w.ofs_after);
        for (size_t piece : {size_t{16}, size_t{255}, size_t{256}, size_t{257}, size_t{1000}, SIZE_MAX})
            for (bool with_squares : {false, true})
                for (const epoch_settings* settings : {&plain, &every_epoch}) {
                    SCOPED_TRACE("window " + std::to_string(w.ofs_to) + "+" + std::to_string(w.ofs_after) +
                                 ", pieces of " + std::to_string(piece) + (with_squares ? ", with squares" : "") +
                                 (settings == &plain ? "" : ", epochs"));
                    set_kept(frames);
                    accumulate_events(w.ofs_to, w.ofs_after, piece, with_squares, *settings);
                    expect_sums(expected, with_squares);
                }
    }
}

// Full-scale windows of more events than 32-bit partial sums could hold:
// events at the even indices 2..2n, W = 2 (the frame before and the event).
// With squares, so the plain sums are checked on that path too.
class ManyEvents : public Accumulation, public ::testing::WithParamInterface<int64_t> {};

TEST_P(ManyEvents, SumsStayExact) {
    int64_t n = GetParam();
    std::vector<uint32_t> frames(static_cast<size_t>(2 * n + 2));
    frames[0] = KEEP_FLAG;
    for (size_t i = 1; i < frames.size(); i++) frames[i] = i % 2 == 1 ? 0x80008001u : 0x7FFF7FFFu;
    set_kept(frames);
    accumulate_events(1, 1, SIZE_MAX, true);
    auto count = static_cast<square_total>(n);
    EXPECT_EQ(decimal(squares1[0]), decimal(count * 32767 * 32767));
    EXPECT_EQ(decimal(squares2[0]), decimal(count << 30));
    EXPECT_EQ(decimal(squares1[1]), decimal(count * 32767 * 32767));
    EXPECT_EQ(decimal(squares2[1]), decimal(count * 32767 * 32767));
    EXPECT_EQ(event_frames, n);
    EXPECT_EQ(sum1[0], -32767 * n);
    EXPECT_EQ(sum2[0], -32768 * n);
    EXPECT_EQ(sign1[0], -n);
    EXPECT_EQ(sign2[0], -n);
    EXPECT_EQ(sum1[1], 32767 * n);
    EXPECT_EQ(sum2[1], 32767 * n);
    EXPECT_EQ(sign1[1], n);
    EXPECT_EQ(sign2[1], n);
}

INSTANTIATE_TEST_SUITE_P(Counts, ManyEvents,
                         ::testing::Values(int64_t{65534}, int64_t{65535}, int64_t{65536}, int64_t{65537},
                                           int64_t{131070}, int64_t{131071}, int64_t{131072}, int64_t{200001}));

// The table, set up from sums directly.
class StatTable : public ::testing::Test {
protected:
    void SetUp() override {
        for (int j = 0; j < WINDOW_CAPACITY; j++) sum1[j] = sum2[j] = sign1[j] = sign2[j] = 0;
        window_length = 0;
    }
    void TearDown() override {
        clear_window_sums();
        window_length = 0;
    }

    static std::vector<std::string> lines() {
        std::string text = report_text(format_stat_table);
        std::vector<std::string> split;
        size_t start = 0;
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
            split.push_back(text.substr(start, end - start));
        EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
        return split;
    }

    // Columns of a line whose numbers fit, 1-based as a user counts them.
    static std::string columns(const std::string& line, size_t first, size_t last) {
        return line.substr(first - 1, last - first + 1);
    }
};

TEST_F(StatTable, ExampleLine) {
    window_length = 6;
    sum1[0] = 500;
    sum2[0] = -900;
    sign1[0] = 1;
    sign2[0] = -1;
    sum1[5] = -250;
    sum2[5] = 450;
    sign1[5] = -7;
    sign2[5] = 3;
    std::vector<std::string> table = lines();
    ASSERT_EQ(table.size(), 6u);
    EXPECT_EQ(table[5], "  5        -250        450  |   -7     3  |   50    50  #####       #####       ");
    EXPECT_EQ(table[0], "  0         500       -900  |    1    -1  |  100   100  ##########  ##########  ");
    EXPECT_EQ(table[1], "  1           0          0  |    0     0  |    0     0                          ");
    for (const std::string& line : table) {
        ASSERT_EQ(line.size(), 80u);
        EXPECT_EQ(line[28], '|');
        EXPECT_EQ(line[42], '|');
    }
}

TEST_F(StatTable, EmptyWindowGivesNoLines) {
    sum1[0] = 5;
    EXPECT_EQ(report_text(format_stat_table), "");
}

struct percent_case {
    int64_t sum;
    int percent;
};

// Channel 1 peaks at 1000 and channel 2 at 3; percentages truncate and a
// bar has percent / 10 "#", a negative sum the same as a positive one.
TEST_F(StatTable, PercentagesAndBarsTruncate) {
    const std::vector<percent_case> ch1 = {{1000, 100}, {999, 99}, {-999, 99}, {100, 10}, {99, 9},
                                           {-9, 0},     {0, 0},    {-1000, 100}, {505, 50}};
    const std::vector<percent_case> ch2 = {{3, 100}, {2, 66}, {2, 66}, {1, 33}, {-1, 33},
                                           {0, 0},   {-3, 100}, {-2, 66}, {0, 0}};
    window_length = static_cast<int>(ch1.size());
    for (size_t j = 0; j < ch1.size(); j++) {
        sum1[j] = ch1[j].sum;
        sum2[j] = ch2[j].sum;
    }
    std::vector<std::string> table = lines();
    ASSERT_EQ(table.size(), ch1.size());
    for (size_t j = 0; j < ch1.size(); j++) {
        SCOPED_TRACE(table[j]);
        int p1 = ch1[j].percent, p2 = ch2[j].percent;
        EXPECT_EQ(std::stoi(columns(table[j], 46, 48)), p1);
        EXPECT_EQ(std::stoi(columns(table[j], 52, 54)), p2);
        EXPECT_EQ(columns(table[j], 57, 66), std::string(static_cast<size_t>(p1 / 10), '#') +
                                                 std::string(static_cast<size_t>(10 - p1 / 10), ' '));
        EXPECT_EQ(columns(table[j], 69, 78), std::string(static_cast<size_t>(p2 / 10), '#') +
                                                 std::string(static_cast<size_t>(10 - p2 / 10), ' '));
    }
    // 999 and -999 differ in the sum column only.
    EXPECT_EQ(table[1].substr(15), table[2].substr(15));
    EXPECT_NE(table[1].substr(0, 15), table[2].substr(0, 15));
}

TEST_F(StatTable, ZeroMaximumGivesZeroPercentAndEmptyBars) {
    window_length = 3;
    sum2[0] = -40;
    sum2[1] = 20;
    sign1[1] = 4;
    std::vector<std::string> table = lines();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0], "  0           0        -40  |    0     0  |    0   100              ##########  ");
    EXPECT_EQ(table[1], "  1           0         20  |    4     0  |    0    50              #####       ");
    EXPECT_EQ(table[2], "  2           0          0  |    0     0  |    0     0                          ");

    sum2[0] = sum2[1] = 0;
    for (const std::string& line : lines()) {
        EXPECT_EQ(columns(line, 44, 80), "    0     0                          ");
    }
}

// Sums past the 32-bit range print whole, widen the line, and their
// percentages are computed without overflow.
TEST_F(StatTable, WideNumbersWidenTheLine) {
    window_length = 3;
    sum1[0] = -6553400000;
    sum2[0] = 123;
    sign1[0] = -200001;
    sign2[0] = 200001;
    sum1[1] = 3276700000;
    sum1[2] = -6553399999;
    sum2[2] = 1;
    std::vector<std::string> table = lines();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0], "  0   -6553400000        123  | -200001  200001  |  100   100  ##########  ##########  ");
    EXPECT_EQ(table[1], "  1   3276700000          0  |    0     0  |   50     0  #####                   ");
    EXPECT_EQ(table[2], "  2   -6553399999          1  |    0     0  |   99     0  #########               ");
}

// Sums and sign balances at both ends of 64 bits print whole; -2^63 is
// the largest magnitude of its channel, 2^63 - 1 is 99 % of it, and a
// channel whose largest is 2^63 - 1 gives -(2^63 - 1) 100 %.
TEST_F(StatTable, SumsAtTheEndsOfSixtyFourBits) {
    window_length = 4;
    const int64_t ch1[] = {INT64_MIN, INT64_MAX, int64_t{1} << 62, -1};
    const int64_t ch2[] = {INT64_MAX, 1, -INT64_MAX, 0};
    for (int j = 0; j < 4; j++) sum1[j] = ch1[j], sum2[j] = ch2[j];
    sign1[0] = INT64_MIN;
    sign2[0] = INT64_MAX;
    std::vector<std::string> table = lines();
    ASSERT_EQ(table.size(), 4u);
    EXPECT_EQ(table[0], "  0   -9223372036854775808  9223372036854775807  | -9223372036854775808  9223372036854775807  "
                        "|  100   100  ##########  ##########  ");
    EXPECT_EQ(table[1], "  1   9223372036854775807          1  |    0     0  |   99     0  #########               ");
    EXPECT_EQ(table[2], "  2   4611686018427387904  -9223372036854775807  |    0     0  |   50   100  #####       ##########  ");
    EXPECT_EQ(table[3], "  3          -1          0  |    0     0  |    0     0                          ");
}

// stat.pcm: the exact product of the sum and the float scale, truncated
// toward zero, worked out here from the float's bits.
int64_t exact_scaled(int64_t sum, float scale) {
    uint32_t bits = std::bit_cast<uint32_t>(scale);
    int biased = static_cast<int>((bits >> 23) & 0xFF);
    unsigned __int128 significand = (bits & 0x7FFFFF) | (biased == 0 ? 0u : 0x800000u);
    int power = (biased == 0 ? 1 : biased) - 150;  // scale = significand * 2^power
    unsigned __int128 magnitude = static_cast<unsigned __int128>(sum < 0 ? -sum : sum) * significand;
    unsigned __int128 truncated = power >= 0 ? magnitude << power : (-power >= 128 ? 0 : magnitude >> -power);
    auto result = static_cast<int64_t>(truncated);
    return sum < 0 ? -result : result;
}

class Waveform : public StatTable {
protected:
    std::vector<uint32_t> frames() {
        std::string bytes = report_text(format_waveform);
        EXPECT_EQ(bytes.size(), static_cast<size_t>(window_length) * sizeof(uint32_t));
        std::vector<uint32_t> out(bytes.size() / sizeof(uint32_t));
        memcpy(out.data(), bytes.data(), out.size() * sizeof(uint32_t));
        return out;
    }
};

TEST_F(Waveform, ScaleIsTheNearestFloat) {
    EXPECT_EQ(waveform_scale(700), 45.71428680419922f);
    EXPECT_EQ(waveform_scale(999), 32.03203201293945f);
    EXPECT_LT(static_cast<long double>(waveform_scale(999)), 32000.0L / 999);
    EXPECT_EQ(waveform_scale(1), 32000.0f);
    EXPECT_EQ(waveform_scale(32000), 1.0f);
}

struct quotient_case {
    uint64_t numerator, divisor;
    float nearest;
};

// Correct rounding of any quotient, halfway cases to the even significand,
// at both ends of the range.
TEST(NearestFloatQuotient, RoundsToNearestTiesToEven) {
    const quotient_case cases[] = {
        {32000, 700, 45.71428680419922f},
        {1, 3, 0x1.555556p-2f},
        {2, 3, 0x1.555556p-1f},
        {(uint64_t{1} << 24) + 1, 1, 0x1p24f},               // halfway, down to even
        {(uint64_t{1} << 24) + 3, 1, 0x1.000004p24f},        // halfway, up to even
        {(uint64_t{1} << 24) + 1, uint64_t{1} << 24, 1.0f},  // halfway above 1
        {(uint64_t{1} << 24) + 3, uint64_t{1} << 24, 0x1.000004p0f},
        {(uint64_t{1} << 25) + 3, 2, 0x1.000002p24f},        // just above halfway
        {(uint64_t{1} << 26) + 3, 4, 0x1p24f},               // just below halfway
        {UINT64_MAX, 1, 0x1p64f},
        {1, UINT64_MAX, 0x1p-64f},
        {UINT64_MAX, UINT64_MAX, 1.0f},
        {0, 7, 0.0f},
    };
    for (const quotient_case& c : cases)
        EXPECT_EQ(nearest_float_quotient(c.numerator, c.divisor), c.nearest) << c.numerator << " / " << c.divisor;
}

// |PEAK_LEVEL - g * peak| scaled by 2^shift, exactly: how far the float g
// lies from the quotient.
unsigned __int128 distance_from_quotient(float g, int64_t peak, int shift) {
    int exponent = 0;
    auto significand = static_cast<unsigned __int128>(std::ldexp(std::frexp(g, &exponent), 24));
    int power = shift + exponent - 24;  // g * 2^shift = significand * 2^power, power >= 0
    unsigned __int128 level = static_cast<unsigned __int128>(PEAK_LEVEL) << shift;
    unsigned __int128 product = (significand * static_cast<uint64_t>(peak)) << power;
    return level > product ? level - product : product - level;
}

// True when no float lies nearer PEAK_LEVEL / peak than `scale`.
bool is_nearest_scale(float scale, int64_t peak) {
    int exponent = 0;
    std::frexp(scale, &exponent);
    int shift = 26 - exponent;  // makes the float below scale a whole number too
    unsigned __int128 distance = distance_from_quotient(scale, peak, shift);
    return distance < distance_from_quotient(std::nextafter(scale, 0.0f), peak, shift) &&
           distance < distance_from_quotient(std::nextafter(scale, 1e30f), peak, shift);
}

// Peaks whose quotient lies so near halfway between two floats that the
// 64-bit significand of an x87 long double rounds it onto the halfway
// point, and the second rounding to a float then goes the wrong way.
struct scale_case {
    int64_t peak;
    float nearest;
};
const scale_case LONG_DOUBLE_MISSES[] = {
    {1179998834011, 0x1.d1e52ep-26f},    {4403016970111, 0x1.f36f82p-28f},
    {8381002686573, 0x1.0661c2p-28f},    {540925750766199, 0x1.042dcep-34f},
    {1073927117470205, 0x1.06194ap-35f},
};

TEST(WaveformScale, KnownPeaks) {
    const scale_case known[] = {{700, 45.71428680419922f}, {999, 32.03203201293945f}, {1, 32000.0f},
                                {32000, 1.0f},            {64000, 0.5f},             {3, 0x1.4d5556p13f}};
    std::vector<scale_case> all(std::begin(known), std::end(known));
    all.insert(all.end(), std::begin(LONG_DOUBLE_MISSES), std::end(LONG_DOUBLE_MISSES));
    for (const scale_case& c : all) {
        EXPECT_EQ(waveform_scale(c.peak), c.nearest) << "peak " << c.peak;
        // The exact check below tells the nearest float from its neighbours.
        EXPECT_TRUE(is_nearest_scale(c.nearest, c.peak)) << "peak " << c.peak;
        EXPECT_FALSE(is_nearest_scale(std::nextafter(c.nearest, 0.0f), c.peak)) << "peak " << c.peak;
        EXPECT_FALSE(is_nearest_scale(std::nextafter(c.nearest, 1e30f), c.peak)) << "peak " << c.peak;
    }
}

// Every peak up to 2^18 and a million more spread evenly over the bit
// widths up to 2^50: the scale is the nearest float, checked in exact
// integers. Where long double has a 64-bit significand (x86-64) or more,
// dividing in it gives the same float, except at the known misses.
TEST(WaveformScale, NearestFloatForEveryPeak) {
    std::vector<int64_t> peaks;
    for (int64_t peak = 1; peak <= (1 << 18); peak++) peaks.push_back(peak);
    std::mt19937_64 random(41);
    for (int n = 0; n < 1000000; n++) {
        int width = 19 + static_cast<int>(random() % 32);  // 19..50 bits
        peaks.push_back(static_cast<int64_t>((random() >> (64 - width)) | (uint64_t{1} << (width - 1))));
    }
    int misses = 0, long_double_differences = 0;
    for (int64_t peak : peaks) {
        float scale = waveform_scale(peak);
        if (!is_nearest_scale(scale, peak) && ++misses <= 10) ADD_FAILURE() << "peak " << peak << ": " << scale;
        if (LDBL_MANT_DIG >= 64) {
            long_double_differences += scale != static_cast<float>(32000.0L / static_cast<long double>(peak));
        }
    }
    EXPECT_EQ(misses, 0);
    EXPECT_EQ(long_double_differences, 0);
    if (LDBL_MANT_DIG == 64) {
        for (const scale_case& c : LONG_DOUBLE_MISSES)
            EXPECT_NE(static_cast<float>(32000.0L / static_cast<long double>(c.peak)), c.nearest) << "peak " << c.peak;
    }
}

TEST_F(Waveform, PeakOf700) {
    window_length = 4;
    const int64_t sums[] = {-350, 123, 700, 1};
    for (int j = 0; j < 4; j++) {
        sum1[j] = sums[j];
        sum2[j] = -sums[3 - j];
    }
    EXPECT_EQ(frames(), (std::vector<uint32_t>{make_frame(-16000, -45), make_frame(5622, -32000),
                                               make_frame(32000, -5622), make_frame(45, 16000)}));
}

TEST_F(Waveform, PeakOf999FallsJustShort) {
    window_length = 2;
    sum1[0] = 999;
    sum2[1] = -999;
    sum2[0] = 500;
    EXPECT_EQ(frames(), (std::vector<uint32_t>{make_frame(31999, 16016), make_frame(0, -31999)}));
}

TEST_F(Waveform, ZeroPeakGivesZeroFrames) {
    window_length = 3;
    EXPECT_EQ(frames(), std::vector<uint32_t>(3, 0));
}

TEST_F(Waveform, PeakFromEitherChannel) {
    window_length = 2;
    sum1[0] = 100;
    sum2[1] = -400;
    EXPECT_EQ(frames(), (std::vector<uint32_t>{make_frame(8000, 0), make_frame(0, -32000)}));
}

// A peak of 2^63, from a sum of -2^63, scales by 32000 / 2^63 exactly;
// a peak of 2^63 - 1 by the float nearest 32000 / (2^63 - 1), which is
// the same float, just below the quotient, so that peak falls short.
TEST_F(Waveform, PeaksAtTheEndsOfSixtyFourBits) {
    window_length = 4;
    const int64_t ch1[] = {INT64_MIN, INT64_MAX, int64_t{1} << 62, -1};
    const int64_t ch2[] = {INT64_MAX, INT64_MIN + 1, -(int64_t{1} << 62), 1};
    for (int j = 0; j < 4; j++) sum1[j] = ch1[j], sum2[j] = ch2[j];
    EXPECT_EQ(frames(), (std::vector<uint32_t>{make_frame(-32000, 31999), make_frame(31999, -31999),
                                               make_frame(16000, -16000), make_frame(0, 0)}));
    sum1[0] = 0;
    EXPECT_EQ(frames(), (std::vector<uint32_t>{make_frame(0, 31999), make_frame(31999, -31999),
                                               make_frame(16000, -16000), make_frame(0, 0)}));
}

// Peaks between 2^40 and 2^50: a product in double or long double rounds
// some sums up to the next whole number. The sums just below k / scale are
// the ones that catch it; random sums fill the rest of the window.
TEST_F(Waveform, ProductsOfLargeSumsAreExact) {
    const int64_t peaks[] = {(int64_t{1} << 40) + 12345,   (int64_t{3} << 42) - 7,          999999999999999,
                             (int64_t{1} << 50) - 1,       (int64_t{1} << 47) + 987654321, 1234567890123,
                             (int64_t{5} << 45) + 3,       562949953421311,                1125884351287069,
                             1125791017953745,             1125744351287083};
    int double_witnesses = 0, long_double_witnesses = 0;
    uint64_t state = 0x9E3779B97F4A7C15u;
    for (int64_t peak : peaks) {
        SCOPED_TRACE("peak " + std::to_string(peak));
        float scale = static_cast<float>(32000.0L / static_cast<long double>(peak));
        ASSERT_EQ(waveform_scale(peak), scale);
        uint32_t bits = std::bit_cast<uint32_t>(scale);
        int shift = 150 - static_cast<int>((bits >> 23) & 0xFF);
        unsigned __int128 significand = (bits & 0x7FFFFF) | 0x800000u;
        ASSERT_GT(shift, 0);

        std::vector<int64_t> sums;
        for (int64_t k = 1; k <= 32000; k++) {
            // The largest sum whose exact product is below k.
            auto sum = static_cast<int64_t>(((static_cast<unsigned __int128>(k) << shift) - 1) / significand);
            if (sum > peak) break;
            bool double_wrong = static_cast<int64_t>(static_cast<double>(sum) * static_cast<double>(scale)) != k - 1;
            bool long_double_wrong =
                static_cast<int64_t>(static_cast<long double>(sum) * static_cast<long double>(scale)) != k - 1;
            double_witnesses += double_wrong;
            long_double_witnesses += long_double_wrong;
            if (long_double_wrong ? sums.size() < 480 : double_wrong && sums.size() < 300) sums.push_back(sum);
        }
        while (sums.size() < 2 * (WINDOW_CAPACITY - 1)) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            sums.push_back(static_cast<int64_t>((state >> 11) % static_cast<uint64_t>(peak)));
        }

        window_length = WINDOW_CAPACITY;
        sum1[0] = peak;
        sum2[0] = -peak;
        for (int j = 1; j < WINDOW_CAPACITY; j++) {
            sum1[j] = sums[static_cast<size_t>(2 * j - 2)];
            sum2[j] = -sums[static_cast<size_t>(2 * j - 1)];
        }
        std::vector<uint32_t> out = frames();
        for (int j = 0; j < WINDOW_CAPACITY; j++) {
            SCOPED_TRACE("position " + std::to_string(j));
            int64_t c1 = exact_scaled(sum1[j], scale), c2 = exact_scaled(sum2[j], scale);
            ASSERT_LE(c1, 32000);
            ASSERT_GE(c2, -32000);
            ASSERT_EQ(out[static_cast<size_t>(j)], make_frame(static_cast<int>(c1), static_cast<int>(c2)))
                << "sums " << sum1[j] << " " << sum2[j];
        }
    }
    // The cases above must include sums a rounded product gets wrong.
    EXPECT_GT(double_witnesses, 0);
    if (LDBL_MANT_DIG == 64) {
        EXPECT_GT(long_double_witnesses, 0);
    }
}

}  // namespace
