// The options that choose and correct the windows of statistics mode:
// --clear-flags, --contiguous, --reject and --baseline, alone and together,
// against the model on random recordings and on small recordings made for
// each rule; their summaries merged in any grouping; and every way they are
// refused.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e_support.h"
#include "refusal_check.h"
#include "table_check.h"
#include "nearest_double.h"
#include "recording_model.h"

namespace {

using json = nlohmann::ordered_json;  // the summary's keys in the order written
using nearest_double::cpp_int;
using nearest_double::cpp_rational;

// ------------------------------------------------------------ options

std::string levels_text(const epoch_options& options) {
    std::string text = std::to_string(options.reject1);
    if (options.reject2 != options.reject1) {
        text += ',';
        text += std::to_string(options.reject2);
    }
    return text;
}

std::vector<std::string> option_words(const epoch_options& options) {
    std::vector<std::string> words;
    if (options.clear_flags) words.push_back("--clear-flags");
    if (options.contiguous) words.push_back("--contiguous");
    if (options.reject1 > 0) words.insert(words.end(), {"--reject", levels_text(options)});
    if (options.baseline) words.push_back("--baseline");
    return words;
}

// Combination `bits` of the four options: 1 clears the flags, 2 skips
// dropouts, 4 rejects at the levels given, 8 takes off the baseline.
epoch_options combination(int bits, int level1, int level2) {
    epoch_options options;
    options.clear_flags = (bits & 1) != 0;
    options.contiguous = (bits & 2) != 0;
    if (bits & 4) options.reject1 = level1, options.reject2 = level2;
    options.baseline = (bits & 8) != 0;
    return options;
}

epoch_options with_levels(int level1, int level2) {
    epoch_options options;
    options.reject1 = level1, options.reject2 = level2;
    return options;
}

std::string described(int ofs_to, int ofs_after, const epoch_options& options) {
    std::string text("offsets ");
    text += std::to_string(ofs_to);
    text += ' ';
    text += std::to_string(ofs_after);
    for (const std::string& word : option_words(options)) text += ' ' + word;
    return text;
}

std::string numbered(const char* prefix, long long i) {
    std::string name(prefix);
    name += std::to_string(i);
    return name;
}

// ------------------------------------------------------------ recordings

constexpr unsigned KEEP = 0x0001, EVENT = 0x0010;

// A kept frame of these samples, channel 1's keep and event bits set over
// its own.
unsigned kept(int channel1, int channel2, bool event = false) {
    return (static_cast<unsigned>(channel1) & 0xFFFF) | KEEP | (event ? EVENT : 0) |
           (static_cast<unsigned>(channel2) & 0xFFFF) << 16;
}

// A frame that is not kept: loud, and flagged as an event, which it is not.
const unsigned DROPPED = 0x7000'7020 | EVENT;

int clamped(int value) { return std::clamp(value, -32768, 32767); }

bool chance_per_million(generator& random, int per_million) { return random.below(1000000) < per_million; }

// A recording for the window options: samples within `spread` of zero,
// a spike of eight times that on `spike_per_million` of them; events on
// `event_percent` of the frames; and the kept frames broken by dropouts of
// one to three unkept frames after `gap_per_million` of them.
struct quiet_shape {
    int frames, spread, spike_per_million, gap_per_million, event_percent;
};

recording quiet_recording(generator& random, const quiet_shape& shape) {
    recording rec;
    int gap_left = 0;
    for (int i = 0; i < shape.frames; i++) {
        int sample[2];
        for (int& value : sample) {
            value = random.below(2 * shape.spread + 1) - shape.spread;
            if (chance_per_million(random, shape.spike_per_million))
                value = clamped(value + (random.chance(50) ? 8 : -8) * shape.spread);
        }
        unsigned frame = (static_cast<unsigned>(sample[0]) & 0xFFFF) | (static_cast<unsigned>(sample[1]) & 0xFFFF) << 16;
        frame &= ~(KEEP | EVENT);
        if (random.chance(shape.event_percent)) frame |= EVENT;
        if (gap_left > 0) {
            gap_left--;
        } else {
            frame |= KEEP;
            rec.kept++;
            if (chance_per_million(random, shape.gap_per_million)) gap_left = 1 + random.below(3);
        }
        put_frame(rec.bytes, frame);
    }
    return rec;
}

// ------------------------------------------------------------ the summary

cpp_int whole(__int128 value) {
    cpp_int magnitude = nearest_double::wide(static_cast<unsigned __int128>(value < 0 ? -value : value));
    return value < 0 ? cpp_int(-magnitude) : magnitude;
}

// A count or sum of the summary as the exact text it was written in.
void expect_integer(const json& value, const std::string& expected, const std::string& what) {
    EXPECT_TRUE(value.is_number_integer()) << what << ": " << value.dump();
    EXPECT_EQ(value.dump(), expected) << what;
}

std::vector<std::string> keys_of(const json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
}

// One channel's exact sums at one window position, and those of the
// baselines, over the N summed windows.
struct channel_sums {
    cpp_int count, sum, squares, products, base_sum, base_squares;
};

// The windows' mean at a position, each window less the mean of its first
// ofs_to samples with --baseline.
cpp_rational mean_of(const channel_sums& s, int ofs_to, bool baseline) {
    if (!baseline) return cpp_rational(s.sum) / cpp_rational(s.count);
    cpp_int t = ofs_to;
    return cpp_rational(t * s.sum - s.base_sum) / cpp_rational(t * s.count);
}

// Their sample variance, N - 1 in the denominator.
cpp_rational variance_of(const channel_sums& s, int ofs_to, bool baseline) {
    const cpp_int& n = s.count;
    if (!baseline) return cpp_rational(n * s.squares - s.sum * s.sum) / cpp_rational(n * (n - 1));
    cpp_int t = ofs_to;
    cpp_int centred = t * s.sum - s.base_sum;
    cpp_int spread = n * (t * t * s.squares - 2 * t * s.products + s.base_squares) - centred * centred;
    return cpp_rational(spread) / cpp_rational(t * t * n * (n - 1));
}

// Mean, sd and se of one channel at one position: each the double nearest
// to its exact value, or null without enough events.
void expect_moments(const json& position, size_t channel, const channel_sums& s, int ofs_to, bool baseline) {
    for (const char* key : {"mean", "sd", "se"}) {
        std::string name(key);
        const json& value = position.at(name).at(channel);
        bool known = name == "mean" ? s.count >= 1 : s.count >= 2;
        EXPECT_EQ(value.is_null(), !known) << name << " channel " << channel + 1 << ": " << value.dump();
        if (!known || value.is_null()) continue;
        ASSERT_TRUE(value.is_number_float()) << name << ": " << value.dump();
        double written_value = value.get<double>();
        if (name == "mean") {
            EXPECT_TRUE(nearest_double::is_nearest(written_value, mean_of(s, ofs_to, baseline)))
                << "mean channel " << channel + 1;
            continue;
        }
        cpp_rational variance = variance_of(s, ofs_to, baseline);
        if (name == "se") variance /= cpp_rational(s.count);
        EXPECT_TRUE(nearest_double::is_nearest_root(written_value, variance)) << name << " channel " << channel + 1;
    }
}

void expect_pair(const json& pair, const std::string& first, const std::string& second, const std::string& what) {
    ASSERT_TRUE(pair.is_array() && pair.size() == 2) << what << ": " << pair.dump();
    expect_integer(pair[0], first, what + " channel 1");
    expect_integer(pair[1], second, what + " channel 2");
}

void expect_settings(const json& summary, const epoch_options& options) {
    EXPECT_EQ(summary.at("clear_flags"), json(options.clear_flags));
    EXPECT_EQ(summary.at("contiguous"), json(options.contiguous));
    json reject = options.reject1 > 0 ? json::array({options.reject1, options.reject2}) : json(nullptr);
    EXPECT_EQ(summary.at("reject"), reject);
    EXPECT_EQ(summary.at("baseline"), json(options.baseline));
}

std::vector<std::string> expected_keys(bool rated, bool baseline) {
    std::vector<std::string> keys = {"format",     "version",  "ofs_to",     "ofs_after",   "window_length",
                                     "clear_flags", "contiguous", "reject",  "baseline",    "recordings",
                                     "kept_frames", "event_frames", "events"};
    if (rated) keys.push_back("rate");
    keys.push_back("skipped");
    if (baseline) keys.insert(keys.end(), {"baseline_sum", "baseline_sum_of_squares"});
    keys.push_back("positions");
    return keys;
}

void expect_counts(const json& summary, const model_run& totals, long long recordings) {
    expect_integer(summary.at("recordings"), std::to_string(recordings), "recordings");
    expect_integer(summary.at("kept_frames"), std::to_string(totals.kept_count), "kept_frames");
    expect_integer(summary.at("event_frames"), std::to_string(totals.event_frames), "event_frames");
    expect_integer(summary.at("events"), std::to_string(totals.events), "events");
    const json& skipped = summary.at("skipped");
    EXPECT_EQ(keys_of(skipped), (std::vector<std::string>{"dropout", "amplitude"})) << skipped.dump();
    expect_integer(skipped.at("dropout"), std::to_string(totals.skipped_dropout), "skipped dropout");
    expect_integer(skipped.at("amplitude"), std::to_string(totals.skipped_amplitude), "skipped amplitude");
}

// The moments, worked out again in exact fractions, only where `moments`.
void expect_position(const json& p, const model_run& totals, size_t j, int ofs_to, const epoch_options& options,
                     long long rate, bool moments = true) {
    EXPECT_EQ(p.at("index"), json(j));
    EXPECT_EQ(p.at("offset"), json(static_cast<long long>(j) - ofs_to));
    EXPECT_EQ(p.contains("time"), rate > 0);
    if (rate > 0 && p.contains("time")) {
        cpp_rational time = cpp_rational(static_cast<long long>(j) - ofs_to) / cpp_rational(rate);
        EXPECT_TRUE(nearest_double::is_nearest(p.at("time").get<double>(), time));
    }
    expect_pair(p.at("sum"), std::to_string(totals.sum1[j]), std::to_string(totals.sum2[j]), "sum");
    expect_pair(p.at("sign"), std::to_string(totals.sign1[j]), std::to_string(totals.sign2[j]), "sign");
    expect_pair(p.at("sum_of_squares"), decimal(totals.squares1[j]), decimal(totals.squares2[j]), "sum_of_squares");
    EXPECT_EQ(p.contains("sum_of_products"), options.baseline);
    if (options.baseline && p.contains("sum_of_products"))
        expect_pair(p.at("sum_of_products"), decimal(totals.products1[j]), decimal(totals.products2[j]),
                    "sum_of_products");
    if (!moments) return;
    channel_sums one = {totals.events, totals.sum1[j], nearest_double::wide(totals.squares1[j]),
                        whole(totals.products1[j]), totals.baseline_sum1, nearest_double::wide(totals.baseline_squares1)};
    channel_sums two = {totals.events, totals.sum2[j], nearest_double::wide(totals.squares2[j]),
                        whole(totals.products2[j]), totals.baseline_sum2, nearest_double::wide(totals.baseline_squares2)};
    expect_moments(p, 0, one, ofs_to, options.baseline);
    expect_moments(p, 1, two, ofs_to, options.baseline);
}

// Every key and value of a summary against the model's totals of
// `recordings` recordings; `rate` a whole number of frames per second, or 0.
void expect_epoch_summary(const std::string& text, const model_run& totals, long long recordings, int ofs_to,
                          int ofs_after, const epoch_options& options, long long rate) {
    json summary = json::parse(text, nullptr, false);
    ASSERT_TRUE(summary.is_object()) << text;
    EXPECT_EQ(keys_of(summary), expected_keys(rate > 0, options.baseline));
    EXPECT_EQ(summary.at("format"), "kordanix-summary");
    EXPECT_EQ(summary.at("version"), 2);
    EXPECT_EQ(summary.at("ofs_to"), ofs_to);
    EXPECT_EQ(summary.at("ofs_after"), ofs_after);
    EXPECT_EQ(summary.at("window_length"), ofs_to + ofs_after);
    expect_settings(summary, options);
    expect_counts(summary, totals, recordings);
    if (rate > 0) {
        EXPECT_EQ(summary.at("rate").get<double>(), static_cast<double>(rate));
    }
    if (options.baseline) {
        expect_pair(summary.at("baseline_sum"), std::to_string(totals.baseline_sum1),
                    std::to_string(totals.baseline_sum2), "baseline_sum");
        expect_pair(summary.at("baseline_sum_of_squares"), decimal(totals.baseline_squares1),
                    decimal(totals.baseline_squares2), "baseline_sum_of_squares");
    }
    const json& positions = summary.at("positions");
    ASSERT_EQ(positions.size(), static_cast<size_t>(ofs_to + ofs_after));
    // Past a few thousand positions, the moments of every 61st and the
    // last: their exact fractions take the test far longer than the run.
    for (size_t j = 0; j < positions.size(); j++) {
        SCOPED_TRACE(numbered("position ", static_cast<long long>(j)));
        bool moments = positions.size() <= 4096 || j % 61 == 0 || j + 1 == positions.size();
        expect_position(positions[j], totals, j, ofs_to, options, rate, moments);
    }
}

// ------------------------------------------------------------ runs

std::vector<std::string> with_options(std::vector<std::string> options, const std::vector<std::string>& arguments) {
    options.insert(options.end(), arguments.begin(), arguments.end());
    return options;
}

std::vector<std::string> statistics_arguments(int ofs_to, int ofs_after, const std::string& file_in = "rec.raw") {
    return {file_in, "kept.raw", "marks.raw", std::to_string(ofs_to), std::to_string(ofs_after)};
}

json summary_in(const temp_dir& dir) { return json::parse(read_file(dir.file("s.json")), nullptr, false); }

// How a run is made beyond its window options: with --long-window, and
// with FILE_IN a FIFO that another process feeds instead of the file.
struct run_way {
    bool long_window = false;
    bool piped = false;
};

// Runs the tool on `dir`'s rec.raw, whose bytes are `bytes`, with the
// options, a summary s.json, a table t.csv and a plot p.svg, and checks
// every output against the model. Returns the model's run.
model_run expect_matches_model(const temp_dir& dir, const std::string& bytes, int ofs_to, int ofs_after,
                               const epoch_options& options, long long rate = 0, run_way way = {}) {
    for (const char* name : {"stat.txt", "stat.pcm", "s.json", "t.csv", "p.svg"}) remove(dir.file(name).c_str());
    std::vector<std::string> arguments = option_words(options);
    if (way.long_window) arguments.insert(arguments.begin(), "--long-window");
    arguments.insert(arguments.end(), {"--summary", "s.json", "--table", "t.csv", "--plot", "p.svg"});
    if (rate > 0) arguments.insert(arguments.end(), {"--rate", std::to_string(rate)});
    std::string fifo = dir.file("fifo");
    if (way.piped && !file_exists(fifo)) {
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    }
    pid_t writer = way.piped ? feed_fifo(fifo, bytes) : 0;
    tool_run run =
        run_tool(dir.path, with_options(arguments, statistics_arguments(ofs_to, ofs_after, way.piped ? "fifo" : "rec.raw")));
    if (way.piped) reap(writer);
    model_run expected = model(bytes, ofs_to, ofs_after, options);
    if (run.exit_status != 0) {
        ADD_FAILURE() << described(ofs_to, ofs_after, options) << ": exit " << run.exit_status << run.output << run.errors;
        return expected;
    }
    EXPECT_EQ(run.output, written(expected.kept_count));
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(read_file(dir.file("kept.raw")) == expected.kept);
    EXPECT_TRUE(read_file(dir.file("marks.raw")) == expected.markers);
    EXPECT_EQ(read_file(dir.file("stat.txt")), expected.table);
    EXPECT_TRUE(read_file(dir.file("stat.pcm")) == expected.waveform);
    std::string summary = read_file(dir.file("s.json"));
    expect_epoch_summary(summary, expected, 1, ofs_to, ofs_after, options, rate);
    expect_table_of_summary(read_file(dir.file("t.csv")), summary);
    EXPECT_TRUE(read_file(dir.file("p.svg")).ends_with("</svg>\n"));
    return expected;
}

// The summary's events and skipped counts.
void expect_events(const temp_dir& dir, long long events, long long dropout, long long amplitude) {
    json summary = summary_in(dir);
    ASSERT_TRUE(summary.is_object());
    EXPECT_EQ(summary.at("events"), events);
    EXPECT_EQ(summary.at("skipped").at("dropout"), dropout);
    EXPECT_EQ(summary.at("skipped").at("amplitude"), amplitude);
}

// ------------------------------------------------------------ random recordings

// Every combination of the four options on each of a set of random
// recordings: loud ones with flags in their samples, and quiet ones with
// dropouts and levels set around their spread, both channels' alike or not.
TEST(Epochs, EveryCombinationOnRandomRecordingsMatchesTheModel) {
    constexpr int RECORDINGS = 10;
    int dropout_skips = 0, amplitude_skips = 0, both_skips = 0, baseline_spreads = 0, merged = 0;
    for (int r = 0; r < RECORDINGS; r++) {
        generator random{0x5DEECE66Du + static_cast<uint64_t>(r) * 0x9E3779B97F4A7C15u};
        recording rec;
        int ofs_to = 0, ofs_after = 0, level1 = 0, level2 = 0;
        if (r % 2 == 0) {
            while (rec.kept < 20 || model(rec.bytes, 0, 0).event_frames < 3) rec = random_recording(random);
            pick_offsets(random, rec.kept, ofs_to, ofs_after);
            const int loud_levels[] = {1, 32768, 65534, 65535};
            level1 = random.chance(30) ? 1 + random.below(65535) : loud_levels[random.below(4)];
            level2 = random.chance(50) ? level1 : loud_levels[random.below(4)];
        } else {
            // Spikes in a tenth to half of the windows, dropouts in a tenth
            // to most, and levels between the noise and the spikes, channel
            // 1's wider by what its flags can add or take.
            quiet_shape shape = {200 + random.below(2000), 0, 0, 0, 2 + random.below(30)};
            pick_offsets(random, shape.frames * 9 / 10, ofs_to, ofs_after);
            int w = ofs_to + ofs_after + 1;
            if (random.chance(60)) shape.frames += 20 * w;  // room for many spikes and dropouts
            const int spreads[] = {3, 20, 300, 3000};
            shape.spread = spreads[random.below(4)];
            shape.spike_per_million = (50000 + random.below(300000)) / w;
            shape.gap_per_million = (100000 + random.below(900000)) / w;
            rec = quiet_recording(random, shape);
            level1 = 2 * shape.spread + 34 + random.below(4 * shape.spread);
            level2 = random.chance(50) ? level1 : 2 * shape.spread + random.below(4 * shape.spread);
        }
        ofs_to = std::max(ofs_to, 1);  // room for a baseline
        long long rate = r % 3 == 0 ? 500 * (1 + random.below(8)) : 0;
        temp_dir dir;
        write_file(dir.file("rec.raw"), rec.bytes);
        for (int bits = 0; bits < 16; bits++) {
            epoch_options options = combination(bits, level1, level2);
            SCOPED_TRACE(numbered("recording ", r) + numbered(", kept ", rec.kept) + ", " +
                         described(ofs_to, ofs_after, options));
            model_run expected = expect_matches_model(dir, rec.bytes, ofs_to, ofs_after, options, rate);
            dropout_skips += expected.skipped_dropout > 0;
            amplitude_skips += expected.skipped_amplitude > 0;
            both_skips += expected.skipped_dropout > 0 && expected.skipped_amplitude > 0 && expected.events > 0;
            baseline_spreads += options.baseline && expected.events >= 2;
            // A merge of the one summary writes the run's results again.
            if (bits % 8 != r % 8 || HasFailure()) continue;
            merged++;
            std::vector<std::string> merge = {"--merge", "--summary", "m.json", "--table", "m.csv", "--plot", "m.svg"};
            std::string table = read_file(dir.file("stat.txt")), waveform = read_file(dir.file("stat.pcm"));
            tool_run run = run_tool(dir.path, with_options(merge, {"s.json"}));
            EXPECT_EQ(run.output, written(expected.kept_count));
            EXPECT_EQ(read_file(dir.file("stat.txt")), table);
            EXPECT_EQ(read_file(dir.file("stat.pcm")), waveform);
            EXPECT_EQ(read_file(dir.file("m.json")), read_file(dir.file("s.json")));
            EXPECT_EQ(read_file(dir.file("m.csv")), read_file(dir.file("t.csv")));
            EXPECT_EQ(read_file(dir.file("m.svg")), read_file(dir.file("p.svg")));
        }
    }
    EXPECT_GT(dropout_skips, 20);
    EXPECT_GT(amplitude_skips, 20);
    EXPECT_GT(both_skips, 5);
    EXPECT_GT(baseline_spreads, 30);
    EXPECT_EQ(merged, 2 * RECORDINGS);
}

// Windows of no frame, one frame before or from the event, and the widest:
// every combination, a baseline with no frame before the event refused.
TEST(Epochs, WindowsOfNoneOneAndTheWidest) {
    generator random{31337};
    recording rec = quiet_recording(random, {3000, 40, 2000, 3000, 20});
    temp_dir dir;
    write_file(dir.file("rec.raw"), rec.bytes);
    const int windows[][2] = {{0, 0}, {1, 0}, {0, 1}, {128, 128}};
    for (const auto& window : windows) {
        for (int bits = 0; bits < 16; bits++) {
            epoch_options options = combination(bits, 100, 120);
            SCOPED_TRACE(described(window[0], window[1], options));
            if (options.baseline && window[0] == 0) {
                tool_run run = run_tool(dir.path, with_options(option_words(options), statistics_arguments(0, window[1])));
                EXPECT_EQ(run.exit_status, 1);
                EXPECT_EQ(run.output, "\nнет кадров до события --baseline\n");
                continue;
            }
            model_run expected = expect_matches_model(dir, rec.bytes, window[0], window[1], options);
            if (window[0] + window[1] <= 1) {
                EXPECT_EQ(expected.skipped_dropout + expected.skipped_amplitude, 0);
            } else {
                EXPECT_EQ(expected.skipped_dropout > 0, options.contiguous);
            }
        }
    }
}

// ------------------------------------------------------------ each rule

// The window of five kept frames, two before the event at kept index 4,
// with unkept frames after kept index `gap_after`: a dropout between any
// two of the window's frames skips the event, one just outside it does
// not, and a window skipped for a dropout is not tested for its amplitude.
TEST(Epochs, ADropoutBetweenAnyTwoFramesOfTheWindow) {
    epoch_options contiguous;
    contiguous.contiguous = true;
    epoch_options rejecting = contiguous;
    rejecting.reject1 = rejecting.reject2 = 1;
    struct dropout_case {
        const char* name;
        int gap_after, gap_length;
        epoch_options options;
        long long events, dropout, amplitude;
    };
    const dropout_case cases[] = {
        {"no dropout", -1, 0, contiguous, 1, 0, 0},
        {"just before the window", 1, 1, contiguous, 1, 0, 0},
        {"first pair", 2, 1, contiguous, 0, 1, 0},
        {"before the event", 3, 1, contiguous, 0, 1, 0},
        {"a long one before the event", 3, 40, contiguous, 0, 1, 0},
        {"after the event", 4, 1, contiguous, 0, 1, 0},
        {"last pair", 5, 1, contiguous, 0, 1, 0},
        {"just after the window", 6, 1, contiguous, 1, 0, 0},
        {"without --contiguous", 3, 1, epoch_options{}, 1, 0, 0},
        {"and too wide, counted once", 5, 1, rejecting, 0, 1, 0},
        {"none, and too wide", -1, 0, rejecting, 0, 0, 1},
    };
    for (const dropout_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned> frames;
        for (int k = 0; k < 10; k++) {
            frames.push_back(kept(2 * k, k % 2 * 500, k == 4));
            if (k == c.gap_after) frames.insert(frames.end(), static_cast<size_t>(c.gap_length), DROPPED);
        }
        temp_dir dir;
        std::string bytes = frame_bytes(frames);
        write_file(dir.file("rec.raw"), bytes);
        expect_matches_model(dir, bytes, 2, 3, c.options);
        expect_events(dir, c.events, c.dropout, c.amplitude);
    }
}

// The dropouts are noted as bits of the kept frames, 64 to a word: windows
// that cross the edge of a word, end at one, or hold a whole word, with
// dropouts just inside and just outside them. The recording opens with 64
// unkept frames, then kept ones broken after the kept indices listed.
TEST(Epochs, DropoutsAtTheEdgesOfTheirWords) {
    epoch_options contiguous;
    contiguous.contiguous = true;
    struct edge_case {
        const char* name;
        std::vector<int> gaps_after;
        int event, ofs_to, ofs_after;
        long long events, dropout;
    };
    const edge_case cases[] = {
        {"across kept frame 64", {40}, 70, 8, 8, 1, 0},
        {"across it, a dropout at it", {63}, 70, 8, 8, 0, 1},
        {"a dropout before the first frame", {61}, 70, 8, 8, 1, 0},
        {"one after the first frame", {62}, 70, 8, 8, 0, 1},
        {"one before the last frame", {76}, 70, 8, 8, 0, 1},
        {"one after the last frame", {77}, 70, 8, 8, 1, 0},
        {"ending at a word's edge", {63}, 60, 4, 4, 1, 0},
        {"ending at it, a dropout before", {62}, 60, 4, 4, 0, 1},
        {"holding a whole word", {59, 199}, 130, 70, 70, 1, 0},
        {"holding one with a dropout in it", {150}, 130, 70, 70, 0, 1},
        {"a word's 64 frames last", {}, 130, 2, 126, 1, 0},
        {"a word's 64 frames last, a dropout in them", {254}, 130, 2, 126, 0, 1},
    };
    for (const edge_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned> frames(64, DROPPED);
        for (int k = 0; k < 300; k++) {
            frames.push_back(kept(k % 16 * 32 - 256, k * 7 % 200 - 100, k == c.event));  // flags of its own: none
            if (std::find(c.gaps_after.begin(), c.gaps_after.end(), k) != c.gaps_after.end()) frames.push_back(DROPPED);
        }
        temp_dir dir;
        std::string bytes = frame_bytes(frames);
        write_file(dir.file("rec.raw"), bytes);
        expect_matches_model(dir, bytes, c.ofs_to, c.ofs_after, contiguous);
        expect_events(dir, c.events, c.dropout, 0);
    }
}

// Every kept frame cut off from the next by an unkept one, and an event on
// each: windows of no frame or one frame have no neighbours to drop out
// between, nor a range; every wider window is skipped.
TEST(Epochs, WindowsOfOneFrameOrNoneAreNeverSkipped) {
    std::vector<unsigned> frames;
    for (int k = 0; k < 20; k++) frames.insert(frames.end(), {kept(k * 64, -k * 64, true), DROPPED});
    std::string bytes = frame_bytes(frames);
    epoch_options contiguous, rejecting = with_levels(1, 1), both = with_levels(1, 1);
    contiguous.contiguous = both.contiguous = true;
    struct window_case {
        int ofs_to, ofs_after;
        epoch_options options;
        long long events, dropout, amplitude;
    };
    const window_case cases[] = {
        {0, 0, both, 19, 0, 0},       {1, 0, both, 18, 0, 0},       {0, 1, both, 18, 0, 0},
        {1, 1, contiguous, 0, 17, 0}, {2, 0, contiguous, 0, 17, 0}, {0, 2, contiguous, 0, 17, 0},
        {1, 1, rejecting, 0, 0, 17},  {1, 1, both, 0, 17, 0},
    };
    for (const window_case& c : cases) {
        SCOPED_TRACE(described(c.ofs_to, c.ofs_after, c.options));
        temp_dir dir;
        write_file(dir.file("rec.raw"), bytes);
        expect_matches_model(dir, bytes, c.ofs_to, c.ofs_after, c.options);
        expect_events(dir, c.events, c.dropout, c.amplitude);
    }
}

// Twelve kept frames, three before the event and two from it: events at
// kept index 3 and 10 do not qualify, at 4 and 9 they do; 9's window holds
// a dropout and both are too wide. Only qualifying events are skipped.
TEST(Epochs, OnlyQualifyingEventsAreSkipped) {
    std::vector<unsigned> frames = {DROPPED};
    for (int k = 0; k < 12; k++) {
        bool event = k == 3 || k == 4 || k == 9 || k == 10;
        frames.push_back(kept(k * 32, k % 2 * 1000, event));
        if (k == 7 || k == 11) frames.push_back(DROPPED);
    }
    std::string bytes = frame_bytes(frames);
    epoch_options contiguous, rejecting = with_levels(999, 999), both = with_levels(999, 999);
    contiguous.contiguous = both.contiguous = true;
    struct edge_case {
        const char* name;
        epoch_options options;
        long long events, dropout, amplitude;
    };
    const edge_case cases[] = {
        {"no option", epoch_options{}, 2, 0, 0},
        {"contiguous", contiguous, 1, 1, 0},
        {"reject", rejecting, 0, 0, 2},
        {"both", both, 0, 1, 1},
    };
    for (const edge_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        write_file(dir.file("rec.raw"), bytes);
        expect_matches_model(dir, bytes, 3, 2, c.options);
        expect_events(dir, c.events, c.dropout, c.amplitude);
        EXPECT_EQ(summary_in(dir).at("event_frames"), 4);
    }
}

// One event whose window is the three frames `channel1` and `channel2`
// (the event second): a range at the level is kept and one above it is
// not, each channel against its own level, channel 1 without its flag
// bits with --clear-flags, up to the full 16 bits.
TEST(Epochs, ARangeAtTheLevelIsKeptAndAboveItRejected) {
    struct level_case {
        const char* name;
        int channel1[3], channel2[3];  // channel 1 as recorded, flags and all
        const char* levels;
        bool clear_flags;
        long long amplitude;
    };
    const level_case cases[] = {
        {"channel 2 at its level", {1, 17, 1}, {0, 100, 50}, "100", false, 0},
        {"channel 2 above it", {1, 17, 1}, {0, 101, 50}, "100", false, 1},
        {"channel 2 below zero", {1, 17, 1}, {-60, 40, -1}, "100", false, 0},
        {"channel 2 below zero, above it", {1, 17, 1}, {-61, 40, -1}, "100", false, 1},
        {"channel 1 at its level", {1, 17, 103}, {0, 0, 0}, "102", false, 0},
        {"channel 1 above it", {1, 17, 103}, {0, 0, 0}, "101", false, 1},
        {"each channel at its own level", {1, 17, 101}, {0, 200, 0}, "100,200", false, 0},
        {"channel 1 above its own level", {1, 17, 103}, {0, 200, 0}, "100,200", false, 1},
        {"channel 2 above its own level", {1, 17, 101}, {0, 150, 0}, "200,100", false, 1},
        {"flags cleared, at the level", {1, 0x71, 1}, {0, 0, 0}, "96", true, 0},
        {"flags cleared, above it", {1, 0x71, 1}, {0, 0, 0}, "95", true, 1},
        {"the same with flags", {1, 0x71, 1}, {0, 0, 0}, "96", false, 1},
        {"the full 16 bits at 65535", {1, 17, 1}, {-32768, 32767, 0}, "65535", false, 0},
        {"the full 16 bits at 65534", {1, 17, 1}, {-32768, 32767, 0}, "65534", false, 1},
        {"channel 1's 16 bits at its level", {0x8001, 0x7FFF, 1}, {0, 0, 0}, "65534,1", false, 0},
        {"channel 1's 16 bits above it", {0x8001, 0x7FFF, 1}, {0, 0, 0}, "65533,65535", false, 1},
    };
    for (const level_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned> frames = {kept(0, 0)};
        for (int i = 0; i < 3; i++) frames.push_back(kept(c.channel1[i], c.channel2[i], i == 1));
        frames.push_back(kept(0, 0));
        temp_dir dir;
        std::string bytes = frame_bytes(frames);
        write_file(dir.file("rec.raw"), bytes);
        std::string levels(c.levels);
        size_t comma = levels.find(',');
        std::string second = comma == std::string::npos ? levels : levels.substr(comma + 1);
        epoch_options options = with_levels(std::stoi(levels), std::stoi(second));
        options.clear_flags = c.clear_flags;
        expect_matches_model(dir, bytes, 1, 2, options);
        expect_events(dir, 1 - c.amplitude, 0, c.amplitude);
    }
}

// Two windows of two frames before the event and one from it, whose
// corrected windows are whole numbers: the means, spreads, table and plot
// of a run with --baseline are those of a plain run on the corrected
// windows, and the values worked out by hand.
TEST(Epochs, BaselineGivesTheMomentsOfTheCorrectedWindows) {
    // Channel 1 as cleared of its flags: (0 64 128) less 32 and
    // (-64 0 64) less -32 are both (-32 32 96). Channel 2: (10 20 40) less
    // 15 is (-5 5 25), (0 4 5) less 2 is (-2 2 3).
    auto recording_of = [](const int (&first)[2][3], const int (&second)[2][3]) {
        std::vector<unsigned> frames = {kept(0, 0)};
        for (const auto* window : {&first, &second}) {
            for (int i = 0; i < 3; i++) frames.push_back(kept((*window)[0][i], (*window)[1][i], i == 2));
            frames.push_back(kept(0, 0));
        }
        return frame_bytes(frames);
    };
    const int raw_a[2][3] = {{0, 64, 128}, {10, 20, 40}}, raw_b[2][3] = {{-64, 0, 64}, {0, 4, 5}};
    const int corrected_a[2][3] = {{-32, 32, 96}, {-5, 5, 25}}, corrected_b[2][3] = {{-32, 32, 96}, {-2, 2, 3}};
    temp_dir raw, corrected;
    std::string raw_bytes = recording_of(raw_a, raw_b);
    write_file(raw.file("rec.raw"), raw_bytes);
    write_file(corrected.file("rec.raw"), recording_of(corrected_a, corrected_b));
    epoch_options baseline, plain;
    baseline.baseline = baseline.clear_flags = plain.clear_flags = true;
    expect_matches_model(raw, raw_bytes, 2, 1, baseline);
    tool_run run = run_tool(corrected.path, with_options({"--clear-flags", "--summary", "s.json", "--table", "t.csv",
                                                          "--plot", "p.svg"},
                                                         statistics_arguments(2, 1)));
    ASSERT_EQ(run.exit_status, 0) << run.output;

    json with_baseline = summary_in(raw), of_corrected = summary_in(corrected);
    ASSERT_TRUE(with_baseline.is_object() && of_corrected.is_object());
    EXPECT_EQ(with_baseline.at("events"), 2);
    for (size_t j = 0; j < 3; j++)
        for (const char* key : {"mean", "sd", "se"})
            EXPECT_EQ(with_baseline.at("positions")[j].at(key), of_corrected.at("positions")[j].at(key)) << key << j;
    // The same plot, but for the title's word of the correction.
    std::string plot = read_file(raw.file("p.svg"));
    const std::string corrected_words = ", baseline corrected";
    EXPECT_NE(plot.find("Average of 2 events, flags cleared" + corrected_words), std::string::npos);
    for (size_t at; (at = plot.find(corrected_words)) != std::string::npos;) plot.erase(at, corrected_words.size());
    EXPECT_EQ(plot, read_file(corrected.file("p.svg")));
    const json& positions = with_baseline.at("positions");
    const double means2[] = {-3.5, 3.5, 14.0}, means1[] = {-32.0, 32.0, 96.0};
    const int variances2[] = {9, 9, 484};  // twice the variance, and the square of twice the se
    for (size_t j = 0; j < 3; j++) {
        EXPECT_EQ(positions[j].at("mean"), json::array({means1[j], means2[j]})) << j;
        EXPECT_EQ(positions[j].at("sd")[0], 0.0) << j;
        EXPECT_EQ(positions[j].at("se")[0], 0.0) << j;
        EXPECT_TRUE(nearest_double::is_nearest_root(positions[j].at("sd")[1].get<double>(),
                                                    cpp_rational(variances2[j]) / 2));
        EXPECT_EQ(positions[j].at("se")[1].get<double>() * 2, std::sqrt(static_cast<double>(variances2[j]))) << j;
    }
}

// ------------------------------------------------------------ merges

struct merged_files {
    std::string table, waveform, summary, csv, plot, message;
};

// Merges the summaries in a new folder of `dir`, its summary, table and
// plot beside its reports.
merged_files merge_in(const temp_dir& dir, const std::string& folder, const std::vector<std::string>& inputs) {
    std::string at = dir.file(folder) + "/";
    EXPECT_EQ(mkdir(at.c_str(), 0777), 0) << at;
    std::vector<std::string> arguments = {"--merge", "--summary", "m.json", "--table", "m.csv", "--plot", "m.svg"};
    tool_run run = run_tool(at, with_options(arguments, inputs));
    EXPECT_EQ(run.exit_status, 0) << folder << ": " << run.output;
    return {read_file(at + "stat.txt"), read_file(at + "stat.pcm"), read_file(at + "m.json"),
            read_file(at + "m.csv"),   read_file(at + "m.svg"),    run.output};
}

void expect_same_files(const merged_files& a, const merged_files& b) {
    EXPECT_EQ(a.table, b.table);
    EXPECT_EQ(a.waveform, b.waveform);
    EXPECT_EQ(a.summary, b.summary);
    EXPECT_EQ(a.csv, b.csv);
    EXPECT_EQ(a.plot, b.plot);
    EXPECT_EQ(a.message, b.message);
}

// Everything a merge adds: the counts, the sums and the baselines' sums.
void add_run(model_run& totals, const model_run& run) {
    totals.kept_count += run.kept_count;
    totals.events += run.events;
    totals.event_frames += run.event_frames;
    totals.skipped_dropout += run.skipped_dropout;
    totals.skipped_amplitude += run.skipped_amplitude;
    totals.baseline_sum1 += run.baseline_sum1, totals.baseline_sum2 += run.baseline_sum2;
    totals.baseline_squares1 += run.baseline_squares1, totals.baseline_squares2 += run.baseline_squares2;
    for (size_t j = 0; j < run.sum1.size(); j++) {
        totals.sum1[j] += run.sum1[j], totals.sum2[j] += run.sum2[j];
        totals.sign1[j] += run.sign1[j], totals.sign2[j] += run.sign2[j];
        totals.squares1[j] += run.squares1[j], totals.squares2[j] += run.squares2[j];
        totals.products1[j] += run.products1[j], totals.products2[j] += run.products2[j];
    }
}

// Runs recording `i` in a folder of its own with the options, leaving its
// summary as rI.json in `dir`.
void run_for_summary(const temp_dir& dir, int i, const std::string& bytes, const epoch_options& options, int ofs_to,
                     int ofs_after) {
    std::string name = numbered("r", i), folder = dir.file(name);
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    write_file(folder + "/rec.raw", bytes);
    std::vector<std::string> arguments = with_options(option_words(options), {"--summary", "../" + name + ".json"});
    tool_run run = run_tool(folder, with_options(arguments, statistics_arguments(ofs_to, ofs_after)));
    ASSERT_EQ(run.exit_status, 0) << run.output;
}

template <class T>
void shuffle(std::vector<T>& items, generator& random) {
    for (size_t i = items.size(); i > 1; i--) std::swap(items[i - 1], items[static_cast<size_t>(random.below(static_cast<int>(i)))]);
}

// Summaries of recordings run with all four options, merged in random
// orders and in random groups whose merges are merged: the bytes of the
// flat merge every time, and the model's totals of every recording.
TEST(EpochMerge, AnyGroupingOfBaselineSummariesGivesTheFlatMerge) {
    constexpr int RECORDINGS = 6, OFS_TO = 5, OFS_AFTER = 7;
    epoch_options options = combination(15, 150, 200);
    temp_dir dir;
    generator random{8086};
    model_run totals = model("", OFS_TO, OFS_AFTER, options);
    std::vector<std::string> inputs;
    for (int i = 0; i < RECORDINGS; i++) {
        recording rec = quiet_recording(random, {400 + random.below(1200), 40, 10000, 15000, 10});
        run_for_summary(dir, i, rec.bytes, options, OFS_TO, OFS_AFTER);
        add_run(totals, model(rec.bytes, OFS_TO, OFS_AFTER, options));
        inputs.push_back(numbered("../r", i) + ".json");
    }
    ASSERT_FALSE(HasFailure());
    EXPECT_GT(totals.skipped_dropout, 0);
    EXPECT_GT(totals.skipped_amplitude, 0);
    EXPECT_GT(totals.events, 10);
    merged_files flat = merge_in(dir, "flat", inputs);
    expect_epoch_summary(flat.summary, totals, RECORDINGS, OFS_TO, OFS_AFTER, options, 0);
    make_reports(totals);
    EXPECT_EQ(flat.table, totals.table);
    EXPECT_EQ(flat.waveform, totals.waveform);
    EXPECT_EQ(flat.message, written(totals.kept_count));
    expect_table_of_summary(flat.csv, flat.summary);

    for (int trial = 0; trial < 3; trial++) {
        SCOPED_TRACE(numbered("trial ", trial));
        std::vector<std::string> order = inputs;
        shuffle(order, random);
        std::string name = numbered("t", trial);
        expect_same_files(merge_in(dir, name, order), flat);
        // Cut into two or three groups, each merged; then the groups' merges
        // merged in another order.
        std::vector<size_t> cuts = {0, 1 + static_cast<size_t>(random.below(RECORDINGS - 2))};
        if (random.chance(50)) cuts.push_back(cuts[1] + 1 + static_cast<size_t>(random.below(RECORDINGS - 1 - static_cast<int>(cuts[1]))));
        cuts.push_back(RECORDINGS);
        std::vector<std::string> groups;
        for (size_t g = 0; g + 1 < cuts.size(); g++) {
            std::string group = name + "g" + std::to_string(g);
            std::vector<std::string> members;
            for (size_t i = cuts[g]; i < cuts[g + 1]; i++) members.push_back(order[i]);
            merge_in(dir, group, members);
            groups.push_back("../" + group + "/m.json");
        }
        shuffle(groups, random);
        expect_same_files(merge_in(dir, name + "groups", groups), flat);
    }
}

const char* const SETTINGS_KEYS[] = {"clear_flags", "contiguous", "reject", "baseline", "skipped"};

// A summary written before these options, without their keys, merges as
// one with all of them off; one with some of the keys and not all is not
// a summary: a setting lost from it would merge it with summaries made
// otherwise.
TEST(EpochMerge, SummariesHaveAllTheSettingsOrNone) {
    temp_dir dir;
    generator random{1969};
    for (int i = 0; i < 2; i++) run_for_summary(dir, i, quiet_recording(random, {600, 300, 5000, 10000, 10}).bytes, {}, 3, 4);
    epoch_options contiguous;
    contiguous.contiguous = true;
    run_for_summary(dir, 2, quiet_recording(random, {600, 300, 5000, 10000, 10}).bytes, contiguous, 3, 4);
    ASSERT_FALSE(HasFailure());
    merged_files both = merge_in(dir, "both", {"../r0.json", "../r1.json"});
    json old = json::parse(read_file(dir.file("r1.json")));
    for (const char* key : SETTINGS_KEYS) old.erase(key);
    write_file(dir.file("earlier.json"), old.dump());
    expect_same_files(merge_in(dir, "earlier", {"../earlier.json", "../r0.json"}), both);
    std::vector<refusal_case> cases;
    for (const char* key : SETTINGS_KEYS) {
        json partial = json::parse(read_file(dir.file("r2.json")));
        partial.erase(key);
        std::string name = std::string("no_") + key + ".json";
        write_file(dir.file(name), partial.dump());
        cases.push_back({std::string("without ") + key, {"--merge", "r0.json", name}, "\nне сводка " + name + "\n"});
    }
    for (const refusal_case& c : cases) expect_refused_untouched(dir, c);
}

// ------------------------------------------------------------ refusals

// Summaries of one recording and window with other settings: the first
// one that differs from the first summary is named.
TEST(EpochMerge, SummariesOfOtherSettingsAreRefused) {
    temp_dir dir;
    generator random{404};
    write_file(dir.file("rec.raw"), quiet_recording(random, {500, 100, 5000, 10000, 10}).bytes);
    epoch_options clear, contiguous, baseline;
    clear.clear_flags = contiguous.contiguous = baseline.baseline = true;
    const std::pair<const char*, epoch_options> settings[] = {
        {"off.json", {}},           {"clear.json", clear},
        {"contiguous.json", contiguous}, {"reject.json", with_levels(100, 100)},
        {"reject2.json", with_levels(100, 200)}, {"baseline.json", baseline},
    };
    for (const auto& [name, options] : settings) {
        std::vector<std::string> arguments = with_options(option_words(options), {"--summary", name});
        ASSERT_EQ(run_tool(dir.path, with_options(arguments, {"rec.raw", "/dev/null", "/dev/null", "3", "4"})).exit_status, 0)
            << name;
    }
    json old = json::parse(read_file(dir.file("off.json")));
    for (const char* key : {"clear_flags", "contiguous", "reject", "baseline", "skipped"}) old.erase(key);
    write_file(dir.file("old.json"), old.dump());
    auto other = [](const std::string& name) { return "\nдругие настройки " + name + "\n"; };
    const refusal_case cases[] = {
        {"flags cleared", {"--merge", "off.json", "clear.json"}, other("clear.json")},
        {"flags not cleared", {"--merge", "clear.json", "off.json"}, other("off.json")},
        {"contiguous", {"--merge", "off.json", "contiguous.json"}, other("contiguous.json")},
        {"a level", {"--merge", "off.json", "reject.json"}, other("reject.json")},
        {"no level", {"--merge", "reject.json", "off.json"}, other("off.json")},
        {"another level on channel 2", {"--merge", "reject.json", "reject2.json"}, other("reject2.json")},
        {"baseline", {"--merge", "--summary", "m.json", "off.json", "baseline.json"}, other("baseline.json")},
        {"no baseline", {"--merge", "--plot", "m.svg", "baseline.json", "off.json"}, other("off.json")},
        {"a summary from before the settings", {"--merge", "baseline.json", "old.json"}, other("old.json")},
        {"the third of three", {"--merge", "--table", "m.csv", "off.json", "old.json", "contiguous.json"},
         other("contiguous.json")},
    };
    for (const refusal_case& c : cases) expect_refused_untouched(dir, c);
}

std::string bad_level(const std::string& value) { return "\nневерный порог " + value + "\n"; }
std::string not_for_mode(const std::string& word) { return "\nключ не для этого режима " + word + "\n"; }

TEST(EpochRefusal, BadLevelsABaselineWithNothingBeforeAndTheWrongMode) {
    temp_dir dir;
    write_file(dir.file("rec.raw"), frame_bytes({kept(0, 0), kept(0, 0), kept(5, 5, true), kept(0, 0), kept(0, 0)}));
    for (const char* name : {"kept.raw", "marks.raw", "stat.txt", "stat.pcm"}) write_file(dir.file(name), name);
    ASSERT_EQ(run_tool(dir.path, {"--summary", "old.json", "rec.raw", "/dev/null", "/dev/null", "1", "1"}).exit_status, 0);
    std::vector<std::string> stats = statistics_arguments(1, 1);
    std::vector<refusal_case> cases;
    for (const char* value : {"0", "-1", "65536", "1,2,3", "a", "", "5,", ",5", "1,0", "0,1", "1,65536", "1.5",
                              "100x", "99999999999999999999"})
        cases.push_back({numbered("level ", static_cast<long long>(cases.size())) + " " + value,
                         with_options({"--summary", "s.json", "--reject", value}, stats), bad_level(value)});
    const refusal_case others[] = {
        {"baseline with no frame before", with_options({"--baseline", "--summary", "s.json"}, statistics_arguments(0, 3)),
         "\nнет кадров до события --baseline\n"},
        {"baseline of an empty window", with_options({"--baseline"}, statistics_arguments(0, 0)),
         "\nнет кадров до события --baseline\n"},
        {"reject without its value", with_options({"--summary", "s.json"}, {"--reject"}), "\nнет значения --reject\n"},
        {"reject before another option", with_options({"--reject", "--baseline"}, stats), "\nнет значения --reject\n"},
        {"reject twice", with_options({"--reject", "5", "--reject", "6"}, stats), "\nповторный ключ --reject\n"},
        {"baseline twice", with_options({"--baseline", "--baseline"}, stats), "\nповторный ключ --baseline\n"},
        {"clear flags in filter mode", {"--clear-flags", "rec.raw", "kept.raw"}, not_for_mode("--clear-flags")},
        {"contiguous in marker mode", {"--contiguous", "rec.raw", "kept.raw", "marks.raw"}, not_for_mode("--contiguous")},
        {"reject in filter mode", {"--reject", "100", "rec.raw", "kept.raw"}, not_for_mode("--reject")},
        {"baseline in marker mode", {"--baseline", "rec.raw", "kept.raw", "marks.raw"}, not_for_mode("--baseline")},
        {"clear flags in a merge", {"--merge", "--clear-flags", "old.json"}, not_for_mode("--clear-flags")},
        {"contiguous in a merge", {"--merge", "--contiguous", "old.json"}, not_for_mode("--contiguous")},
        {"reject in a merge", {"--merge", "--reject", "100", "old.json"}, not_for_mode("--reject")},
        {"baseline in a merge", {"--merge", "--summary", "m.json", "--baseline", "old.json"}, not_for_mode("--baseline")},
    };
    cases.insert(cases.end(), std::begin(others), std::end(others));
    for (const refusal_case& c : cases) expect_refused_untouched(dir, c);
}

// ------------------------------------------------------------ long windows

// A recording for a window of ofs_to + ofs_after frames: room for a few
// dozen qualifying events, dropouts and spikes for the options to find.
recording long_window_recording(generator& random, int ofs_to, int ofs_after) {
    int w = ofs_to + ofs_after;
    // A spike in about a tenth of the windows, a dropout in about a tenth.
    quiet_shape shape = {w + 6000, 300, 100000 / w, 100000 / w, 1};
    return quiet_recording(random, shape);
}

// Every output against the model for windows as long as an ERP, read
// from a file and from a pipe, plain and with all four options (the
// baseline where there are frames before the event).
struct long_window {
    int ofs_to, ofs_after;
};
void PrintTo(const long_window& w, std::ostream* out) { *out << w.ofs_to << "+" << w.ofs_after; }

class LongWindows : public ::testing::TestWithParam<long_window> {};

TEST_P(LongWindows, MatchTheModelFromAFileAndAPipe) {
    const long_window window = GetParam();
    generator random{0x1D872B41u + static_cast<uint64_t>(window.ofs_to) * 7919u + static_cast<uint64_t>(window.ofs_after)};
    recording rec = long_window_recording(random, window.ofs_to, window.ofs_after);
    temp_dir dir;
    write_file(dir.file("rec.raw"), rec.bytes);
    for (int bits : {0, window.ofs_to > 0 ? 15 : 7})
        for (bool piped : {false, true}) {
            epoch_options options = combination(bits, 2500, 2800);
            SCOPED_TRACE(described(window.ofs_to, window.ofs_after, options) + (piped ? ", from a pipe" : ", from a file"));
            model_run expected =
                expect_matches_model(dir, rec.bytes, window.ofs_to, window.ofs_after, options, 1000, {true, piped});
            EXPECT_GT(expected.events, 0);  // every run summed windows
        }
}

INSTANTIATE_TEST_SUITE_P(ErpSized, LongWindows,
                         ::testing::Values(long_window{300, 900}, long_window{0, 5000}, long_window{2000, 0}));

// The longest window, plain from a pipe and with all four options from a
// file (the merge below runs it from a file too).
TEST(LongWindow, TheLongestMatchesTheModel) {
    generator random{0x10000};
    recording rec = long_window_recording(random, 16384, 16384);
    temp_dir dir;
    write_file(dir.file("rec.raw"), rec.bytes);
    for (int bits : {0, 15}) {
        epoch_options options = combination(bits, 2500, 2800);
        SCOPED_TRACE(described(16384, 16384, options));
        model_run expected = expect_matches_model(dir, rec.bytes, 16384, 16384, options, 1000, {true, bits == 0});
        EXPECT_GT(expected.events, 0);
    }
}

// A baseline of 4,000 loud frames: weights of up to 2^27, each window's
// products exact.
TEST(LongWindow, ABaselineOfFourThousandFramesIsExact) {
    generator random{4000};
    quiet_shape shape = {20000, 32000, 0, 0, 2};
    recording rec = quiet_recording(random, shape);
    temp_dir dir;
    write_file(dir.file("rec.raw"), rec.bytes);
    for (bool clear_flags : {false, true}) {
        epoch_options options;
        options.baseline = true;
        options.clear_flags = clear_flags;
        SCOPED_TRACE(described(4000, 1000, options));
        model_run expected = expect_matches_model(dir, rec.bytes, 4000, 1000, options, 0, {true, false});
        EXPECT_GT(expected.events, 100);
    }
}

// With offsets of 128 or less, --long-window changes no byte of any output.
TEST(LongWindow, ShortOffsetsWriteWhatTheyWroteWithoutIt) {
    generator random{128};
    recording rec = quiet_recording(random, {5000, 300, 2000, 2000, 5});
    temp_dir dir;
    write_file(dir.file("rec.raw"), rec.bytes);
    const char* const outputs[] = {"kept.raw", "marks.raw", "stat.txt", "stat.pcm", "s.json", "t.csv", "p.svg"};
    const int windows[][2] = {{0, 0}, {5, 7}, {128, 128}};
    for (const auto& window : windows) {
        std::vector<std::string> options = {"--clear-flags", "--contiguous", "--reject", "2500", "--summary", "s.json",
                                            "--table", "t.csv", "--plot", "p.svg", "--rate", "1000"};
        if (window[0] > 0) options.push_back("--baseline");
        std::vector<std::string> arguments = with_options(options, statistics_arguments(window[0], window[1]));
        SCOPED_TRACE(described(window[0], window[1], {}));
        ASSERT_EQ(run_tool(dir.path, arguments).exit_status, 0);
        std::vector<std::string> without;
        for (const char* name : outputs) without.push_back(read_file(dir.file(name)));
        arguments.insert(arguments.begin(), "--long-window");
        ASSERT_EQ(run_tool(dir.path, arguments).exit_status, 0);
        for (size_t i = 0; i < std::size(outputs); i++) EXPECT_TRUE(read_file(dir.file(outputs[i])) == without[i]) << outputs[i];
    }
}

// The summaries of two recordings at the longest window merged: the merge
// holds the sums of both, byte for byte in stat.txt and stat.pcm. (The
// runs' own outputs at this window are checked above.)
TEST(LongWindow, TwoSummariesOfTheLongestWindowMerge) {
    temp_dir dir;
    epoch_options options = combination(15, 2500, 2800);
    model_run total;
    for (int r = 0; r < 2; r++) {
        generator random{static_cast<uint64_t>(32768 + r)};
        recording rec = long_window_recording(random, 16384, 16384);
        write_file(dir.file("rec.raw"), rec.bytes);
        std::vector<std::string> words = option_words(options);
        words.insert(words.begin(), {"--long-window", "--summary", numbered("s", r) + ".json"});
        tool_run run = run_tool(dir.path, with_options(words, statistics_arguments(16384, 16384)));
        ASSERT_EQ(run.exit_status, 0) << run.output;
        model_run expected = model(rec.bytes, 16384, 16384, options);
        ASSERT_GT(expected.events, 0);
        if (r == 0) total = expected;
        else add_run(total, expected);
    }
    make_reports(total);
    tool_run merged = run_tool(dir.path, {"--merge", "--summary", "m.json", "--table", "m.csv", "s0.json", "s1.json"});
    ASSERT_EQ(merged.exit_status, 0) << merged.output;
    EXPECT_EQ(merged.output, written(total.kept_count));
    EXPECT_EQ(read_file(dir.file("stat.txt")), total.table);
    EXPECT_TRUE(read_file(dir.file("stat.pcm")) == total.waveform);
    std::string summary = read_file(dir.file("m.json"));
    expect_epoch_summary(summary, total, 2, 16384, 16384, options, 0);
    expect_table_of_summary(read_file(dir.file("m.csv")), summary);
}

// A summary in a file is read again for its positions once the rest of it
// is checked; one through a pipe has them held as they come: the same
// bytes either way, pooled and across, for a window longer than the
// positions held before reading again.
TEST(LongWindow, SummariesReadAgainOrHeldMergeAlike) {
    temp_dir dir;
    for (int r = 0; r < 2; r++) {
        generator random{static_cast<uint64_t>(1200 + r)};
        write_file(dir.file("rec.raw"), long_window_recording(random, 300, 900).bytes);
        tool_run run = run_tool(dir.path, with_options({"--long-window", "--baseline", "--summary", numbered("s", r) + ".json"},
                                                       statistics_arguments(300, 900)));
        ASSERT_EQ(run.exit_status, 0) << run.output;
    }
    const std::vector<std::string> merges[] = {{"--merge"}, {"--merge", "--across"}};
    for (const std::vector<std::string>& merge : merges) {
        SCOPED_TRACE(merge.back());
        std::vector<std::string> words = merge;
        words.insert(words.end(), {"--summary", "f.json", "--table", "f.csv", "s0.json", "s1.json"});
        ASSERT_EQ(run_tool(dir.path, words).exit_status, 0);
        ASSERT_EQ(mkfifo(dir.file("s1.fifo").c_str(), 0600), 0);
        pid_t writer = feed_fifo(dir.file("s1.fifo"), read_file(dir.file("s1.json")));
        words = merge;
        words.insert(words.end(), {"--summary", "p.json", "--table", "p.csv", "s0.json", "s1.fifo"});
        tool_run piped = run_tool(dir.path, words);
        reap(writer);
        EXPECT_EQ(piped.exit_status, 0) << piped.output;
        EXPECT_EQ(read_file(dir.file("p.json")), read_file(dir.file("f.json")));
        EXPECT_EQ(read_file(dir.file("p.csv")), read_file(dir.file("f.csv")));
        ASSERT_EQ(unlink(dir.file("s1.fifo").c_str()), 0);
    }
    EXPECT_NE(read_file(dir.file("f.json")).find("\"units\": 2"), std::string::npos) << "the last merge is across";
}

// The offsets' limits with --long-window, checked in the same order as
// without it, and the option refused where no window is summed.
TEST(LongWindow, LimitsAndModes) {
    temp_dir dir;
    write_file(dir.file("rec.raw"), frame_bytes({0x00010011u, 0x00020001u}));
    ASSERT_EQ(run_tool(dir.path, {"--summary", "old.json", "rec.raw", "/dev/null", "/dev/null", "1", "1"}).exit_status, 0);
    std::vector<std::string> long_window = {"--long-window"};
    const refusal_case cases[] = {
        {"ofs_to past the limit", with_options(long_window, statistics_arguments(16385, 0)), "ofs_to 0-16384"},
        {"ofs_after past the limit", with_options(long_window, statistics_arguments(0, 16385)), "ofs_after 0-16384"},
        {"ofs_to first", with_options(long_window, statistics_arguments(99999, 99999)), "ofs_to 0-16384"},
        {"a negative offset", with_options(long_window, statistics_arguments(-1, 5)), "ofs_to 0-16384"},
        {"without the option", statistics_arguments(129, 0), "ofs_to 0-128"},
        {"twice", with_options({"--long-window", "--long-window"}, statistics_arguments(200, 0)),
         "\nповторный ключ --long-window\n"},
        {"filter mode", {"--long-window", "rec.raw", "kept.raw"}, not_for_mode("--long-window")},
        {"marker mode", {"--long-window", "rec.raw", "kept.raw", "marks.raw"}, not_for_mode("--long-window")},
        {"a merge", {"--merge", "--long-window", "old.json"}, not_for_mode("--long-window")},
        {"a difference", {"--difference", "--long-window", "--summary", "d.json", "old.json", "old.json"},
         not_for_mode("--long-window")},
    };
    for (const refusal_case& c : cases) expect_refused_untouched(dir, c);
    for (int offset : {16384, 0}) {
        tool_run run = run_tool(dir.path, with_options(long_window, statistics_arguments(offset, 16384 - offset)));
        EXPECT_EQ(run.exit_status, 0) << offset << run.output;
    }
}

}  // namespace
