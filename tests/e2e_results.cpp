// The results beyond the reports: the JSON summary of a statistics run and
// the merge of many runs' summaries, against the model, and every way they
// are refused.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e_support.h"
#include "refusal_check.h"
#include "nearest_double.h"
#include "recording_model.h"

namespace {

using json = nlohmann::json;
using nearest_double::cpp_int;
using nearest_double::cpp_rational;

// A summary's integers as the exact text they were written in: a JSON
// integer of any size survives a dump unchanged.
std::string exact(const json& value) {
    EXPECT_TRUE(value.is_number_integer()) << value.dump();
    return value.dump();
}

// The totals a merge of these models should hold.
struct study_totals {
    long long recordings = 0, kept = 0, events = 0, event_frames = 0;
    std::vector<long long> sum1, sum2, sign1, sign2;
    std::vector<unsigned __int128> squares1, squares2;
};

void add_model(study_totals& totals, const model_run& run) {
    size_t w = run.sum1.size();
    if (totals.sum1.empty()) {
        totals.sum1.assign(w, 0), totals.sum2.assign(w, 0), totals.sign1.assign(w, 0), totals.sign2.assign(w, 0);
        totals.squares1.assign(w, 0), totals.squares2.assign(w, 0);
    }
    totals.recordings += 1;
    totals.kept += run.kept_count;
    totals.events += run.events;
    totals.event_frames += run.event_frames;
    for (size_t j = 0; j < w; j++) {
        totals.sum1[j] += run.sum1[j], totals.sum2[j] += run.sum2[j];
        totals.sign1[j] += run.sign1[j], totals.sign2[j] += run.sign2[j];
        totals.squares1[j] += run.squares1[j], totals.squares2[j] += run.squares2[j];
    }
}

study_totals totals_of(const model_run& run) {
    study_totals totals;
    add_model(totals, run);
    return totals;
}

// Mean, sample deviation and standard error against the exact sums: each
// the double nearest to its exact value.
void expect_moments(const json& values, const char* key, int channel, long long sum, unsigned __int128 squares,
                    long long count) {
    const json& value = values.at(key).at(static_cast<size_t>(channel));
    std::string name(key);
    bool known = name == "mean" ? count >= 1 : count >= 2;
    ASSERT_EQ(value.is_null(), !known) << key << " " << value.dump();
    if (!known) return;
    ASSERT_TRUE(value.is_number_float()) << key << " " << value.dump();
    double written = value.get<double>();
    cpp_rational n(count);
    if (name == "mean") {
        EXPECT_TRUE(nearest_double::is_nearest(written, cpp_rational(sum) / n)) << key << " channel " << channel + 1;
        return;
    }
    cpp_rational variance = (n * nearest_double::wide(squares) - cpp_int(sum) * sum) / (n * (n - 1));
    EXPECT_TRUE(nearest_double::is_nearest_root(written, name == "sd" ? variance : variance / n))
        << key << " channel " << channel + 1;
}

// Every field of a summary against the totals it should hold.
void expect_summary(const std::string& text, const study_totals& totals, int ofs_to, int ofs_after, double rate) {
    json summary = json::parse(text);
    int w = ofs_to + ofs_after;
    EXPECT_EQ(summary.at("format"), "kordanix-summary");
    EXPECT_EQ(summary.at("version"), 2);
    EXPECT_EQ(summary.at("ofs_to"), ofs_to);
    EXPECT_EQ(summary.at("ofs_after"), ofs_after);
    EXPECT_EQ(summary.at("window_length"), w);
    EXPECT_EQ(exact(summary.at("recordings")), std::to_string(totals.recordings));
    EXPECT_EQ(exact(summary.at("kept_frames")), std::to_string(totals.kept));
    EXPECT_EQ(exact(summary.at("event_frames")), std::to_string(totals.event_frames));
    EXPECT_EQ(exact(summary.at("events")), std::to_string(totals.events));
    EXPECT_EQ(summary.contains("rate"), rate > 0);
    if (rate > 0) {
        EXPECT_EQ(summary.at("rate").get<double>(), rate);
    }
    const json& positions = summary.at("positions");
    ASSERT_EQ(positions.size(), static_cast<size_t>(w));
    for (int j = 0; j < w; j++) {
        SCOPED_TRACE("position " + std::to_string(j));
        const json& p = positions.at(static_cast<size_t>(j));
        EXPECT_EQ(p.at("index"), j);
        EXPECT_EQ(p.at("offset"), j - ofs_to);
        EXPECT_EQ(p.contains("time"), rate > 0);
        if (rate > 0) {  // a whole rate: the double is the decimal written
            cpp_rational time = cpp_rational(j - ofs_to) / nearest_double::exactly(rate);
            EXPECT_TRUE(nearest_double::is_nearest(p.at("time").get<double>(), time));
        }
        EXPECT_EQ(exact(p.at("sum")[0]), std::to_string(totals.sum1[j]));
        EXPECT_EQ(exact(p.at("sum")[1]), std::to_string(totals.sum2[j]));
        EXPECT_EQ(exact(p.at("sign")[0]), std::to_string(totals.sign1[j]));
        EXPECT_EQ(exact(p.at("sign")[1]), std::to_string(totals.sign2[j]));
        EXPECT_EQ(exact(p.at("sum_of_squares")[0]), decimal(totals.squares1[j]));
        EXPECT_EQ(exact(p.at("sum_of_squares")[1]), decimal(totals.squares2[j]));
        for (const char* key : {"mean", "sd", "se"}) {
            expect_moments(p, key, 0, totals.sum1[j], totals.squares1[j], totals.events);
            expect_moments(p, key, 1, totals.sum2[j], totals.squares2[j], totals.events);
        }
    }
}

// The prefix and the number: written out, because GCC 12 warns of an
// overlap that is not there in "r" + std::to_string(i).
std::string numbered(const char* prefix, long long i) {
    std::string name(prefix);
    name += std::to_string(i);
    return name;
}

std::vector<std::string> statistics_arguments(int ofs_to, int ofs_after) {
    return {"rec.raw", "kept.raw", "marks.raw", std::to_string(ofs_to), std::to_string(ofs_after)};
}

std::vector<std::string> with_options(std::vector<std::string> options, const std::vector<std::string>& arguments) {
    options.insert(options.end(), arguments.begin(), arguments.end());
    return options;
}

// A random recording of at least `kept` kept frames, as rec.raw.
recording write_recording(const temp_dir& dir, uint64_t seed, int kept) {
    generator random{seed};
    recording rec;
    while (rec.kept < kept) rec = random_recording(random);
    write_file(dir.file("rec.raw"), rec.bytes);
    return rec;
}

const char* const RUN_FILES[] = {"kept.raw", "marks.raw", "stat.txt", "stat.pcm"};

// ------------------------------------------------------------ the summary

TEST(Summary, MatchesTheModelAndLeavesEveryOtherOutputAsItIs) {
    constexpr int CASES = 60;
    int with_events = 0, empty_window = 0;
    for (int c = 0; c < CASES; c++) {
        generator random{0x9E3779B97F4A7C15u + static_cast<uint64_t>(c) * 0xD1B54A32D192ED03u};
        recording rec = random_recording(random);
        int ofs_to = 0, ofs_after = 0;
        pick_offsets(random, rec.kept, ofs_to, ofs_after);
        double rate = random.chance(30) ? 1000.0 * (1 + random.below(48)) / 2 : 0.0;
        SCOPED_TRACE("case " + std::to_string(c) + ": " + std::to_string(rec.kept) + " kept, offsets " +
                     std::to_string(ofs_to) + " " + std::to_string(ofs_after));
        temp_dir plain, summed;
        write_file(plain.file("rec.raw"), rec.bytes);
        write_file(summed.file("rec.raw"), rec.bytes);
        tool_run plain_run = run_tool(plain.path, statistics_arguments(ofs_to, ofs_after));
        std::vector<std::string> options = {"--summary", "s.json", "--plot", "p.svg"};
        if (rate > 0) options.insert(options.end(), {"--rate", std::to_string(rate)});
        tool_run run = run_tool(summed.path, with_options(options, statistics_arguments(ofs_to, ofs_after)));

        ASSERT_EQ(run.exit_status, 0) << run.output;
        EXPECT_EQ(run.output, plain_run.output);
        EXPECT_EQ(run.errors, "");
        for (const char* name : RUN_FILES) EXPECT_EQ(read_file(summed.file(name)), read_file(plain.file(name))) << name;
        model_run expected = model(rec.bytes, ofs_to, ofs_after);
        expect_summary(read_file(summed.file("s.json")), totals_of(expected), ofs_to, ofs_after, rate);
        EXPECT_TRUE(read_file(summed.file("p.svg")).find("<svg") != std::string::npos);
        with_events += expected.events > 1;
        empty_window += ofs_to + ofs_after == 0;
    }
    EXPECT_GT(with_events, 10);
    EXPECT_GT(empty_window, 0);
}

// A summary is text of its own: integers exact, numbers in the C locale's
// form whatever the locale, and no message in it even when it is standard
// output.
TEST(Summary, ThroughStandardOutputUnderARussianLocaleHoldsOnlyTheSummary) {
    temp_dir dir, locales;
    recording rec = write_recording(dir, 77, 200);
    ASSERT_TRUE(make_russian_locale(locales, "ru_RU.UTF-8", "UTF-8")) << "localedef could not make ru_RU.UTF-8";
    std::string command = "cd '" + dir.path + "' && LOCPATH='" + locales.path + "' LC_ALL=ru_RU.UTF-8 " + tool_command() +
                          " --summary /dev/stdout --rate 1000 rec.raw kept.raw marks.raw 3 4 > s.json 2> m.txt";
    ASSERT_EQ(system(command.c_str()), 0);
    expect_summary(read_file(dir.file("s.json")), totals_of(model(rec.bytes, 3, 4)), 3, 4, 1000.0);
    EXPECT_EQ(read_file(dir.file("m.txt")), written(model(rec.bytes, 3, 4).kept_count));
}

// ------------------------------------------------------------ the merge

struct run_of_study {
    std::string summary;  // the summary's bytes
    model_run expected;
};

// Recordings of one window, each run with a summary in a folder of its own.
std::vector<run_of_study> run_study(const temp_dir& dir, int count, uint64_t seed, int ofs_to, int ofs_after) {
    std::vector<run_of_study> runs;
    generator random{seed};
    for (int i = 0; i < count; i++) {
        recording rec = random_recording(random);
        std::string name = numbered("r", i);
        std::string folder = dir.file(name);
        EXPECT_EQ(system(("mkdir '" + folder + "'").c_str()), 0);
        write_file(folder + "/rec.raw", rec.bytes);
        tool_run run = run_tool(folder, with_options({"--summary", "../" + name + ".json"},
                                                     statistics_arguments(ofs_to, ofs_after)));
        EXPECT_EQ(run.exit_status, 0) << run.output;
        runs.push_back({read_file(dir.file(name + ".json")), model(rec.bytes, ofs_to, ofs_after)});
    }
    return runs;
}

struct merged_files {
    std::string table, waveform, summary, message;
};

// Merges the given summary files in a fresh folder; the merged summary is
// kept there as "merged.json".
merged_files merge_in(const temp_dir& dir, const std::string& folder, const std::vector<std::string>& inputs) {
    EXPECT_EQ(system(("mkdir -p '" + dir.file(folder) + "'").c_str()), 0);
    std::vector<std::string> arguments = {"--merge", "--summary", "merged.json"};
    for (const std::string& input : inputs) arguments.push_back(input);
    tool_run run = run_tool(dir.file(folder), arguments);
    EXPECT_EQ(run.exit_status, 0) << run.output;
    std::string at = dir.file(folder) + "/";
    return {read_file(at + "stat.txt"), read_file(at + "stat.pcm"), read_file(at + "merged.json"), run.output};
}

void expect_same_files(const merged_files& a, const merged_files& b) {
    EXPECT_EQ(a.table, b.table);
    EXPECT_EQ(a.waveform, b.waveform);
    EXPECT_EQ(a.summary, b.summary);
    EXPECT_EQ(a.message, b.message);
}

TEST(Merge, OneSummaryGivesItsRunsReportsByteForByte) {
    const int windows[][2] = {{0, 0}, {3, 5}, {128, 128}, {1, 0}};
    for (const auto& window : windows) {
        temp_dir dir;
        std::vector<run_of_study> runs = run_study(dir, 3, 11 + window[0], window[0], window[1]);
        for (size_t i = 0; i < runs.size(); i++) {
            std::string name = numbered("r", i);
            merged_files merged = merge_in(dir, numbered("m", i), {"../" + name + ".json"});
            EXPECT_EQ(merged.table, read_file(dir.file(name + "/stat.txt")));
            EXPECT_EQ(merged.waveform, read_file(dir.file(name + "/stat.pcm")));
            EXPECT_EQ(merged.summary, runs[i].summary);
            EXPECT_EQ(merged.message, written(runs[i].expected.kept_count));
        }
    }
}

// Random splits of a study merged in random orders, and merges of merges:
// the same bytes every time, and the sums of all the recordings.
TEST(Merge, IsExactAndTheSameWhateverTheOrderOrGrouping) {
    temp_dir dir;
    constexpr int RECORDINGS = 7;
    std::vector<run_of_study> runs = run_study(dir, RECORDINGS, 4242, 6, 9);
    study_totals totals;
    std::vector<std::string> inputs;
    for (int i = 0; i < RECORDINGS; i++) {
        add_model(totals, runs[static_cast<size_t>(i)].expected);
        inputs.push_back("../r" + std::to_string(i) + ".json");
    }
    merged_files whole = merge_in(dir, "whole", inputs);
    expect_summary(whole.summary, totals, 6, 9, 0.0);
    EXPECT_EQ(whole.message, written(totals.kept));

    generator random{99};
    for (int trial = 0; trial < 4; trial++) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        std::vector<std::string> order = inputs;
        for (size_t i = order.size() - 1; i > 0; i--) std::swap(order[i], order[static_cast<size_t>(random.below(static_cast<int>(i) + 1))]);
        expect_same_files(merge_in(dir, numbered("order", trial), order), whole);
        // Into groups, each merged, then the groups' summaries merged.
        size_t cut = 1 + static_cast<size_t>(random.below(RECORDINGS - 1));
        std::string group = numbered("t", trial);
        merge_in(dir, group + "a", std::vector<std::string>(order.begin(), order.begin() + cut));
        merge_in(dir, group + "b", std::vector<std::string>(order.begin() + cut, order.end()));
        expect_same_files(merge_in(dir, group + "ab", {"../" + group + "b/merged.json", "../" + group + "a/merged.json"}),
                          whole);
    }
}

// The way through a study of docs/studies.md: one recording per task, each in
// a folder of its own, two at a time, then one merge of every summary.
TEST(Merge, StudyRunOnTwoCoresWithXargs) {
    temp_dir dir;
    generator random{2026};
    study_totals totals;
    for (int i = 0; i < 6; i++) {
        recording rec = random_recording(random);
        write_file(dir.file(numbered("rec", i) + ".raw"), rec.bytes);
        add_model(totals, model(rec.bytes, 4, 6));
    }
    std::string tool = tool_command();
    std::string command = "cd '" + dir.path + "' && ls rec*.raw | xargs -P 2 -I{} sh -c 'mkdir {}.d && cd {}.d && " +
                          tool + " --summary ../{}.json ../{} kept.raw marks.raw 4 6 > message.txt' && " + tool +
                          " --merge --summary study.json rec*.raw.json > merge.txt";
    ASSERT_EQ(system(command.c_str()), 0);
    expect_summary(read_file(dir.file("study.json")), totals, 4, 6, 0.0);
    EXPECT_EQ(read_file(dir.file("merge.txt")), written(totals.kept));
}

// One window position of a summary written by hand: the sums and the sums
// of squares of both channels as the exact text the summary holds.
struct position_sums {
    std::string sum1, sum2, squares1, squares2;
};

// A summary of a window of `ofs_to` frames before the event (one unless
// given) and the rest from it, laid out as the tool writes one. The merge
// reads its counts and sums; the means and spreads only have to be numbers
// or null.
std::string summary_of(long long kept, long long events, const std::vector<position_sums>& positions,
                       int recordings = 1, int ofs_to = 1) {
    std::string text = "{\"format\": \"kordanix-summary\", \"version\": 2,\n \"ofs_to\": " + std::to_string(ofs_to);
    text += ", \"ofs_after\": " + std::to_string(static_cast<int>(positions.size()) - ofs_to);
    text += ", \"window_length\": " + std::to_string(positions.size());
    text += ",\n \"recordings\": " + std::to_string(recordings) + ", \"kept_frames\": " + std::to_string(kept) + ", \"event_frames\": " + std::to_string(events);
    text += ", \"events\": " + std::to_string(events) + ",\n \"positions\": [";
    for (size_t j = 0; j < positions.size(); j++) {
        const position_sums& p = positions[j];
        text += j == 0 ? "\n  {\"index\": " : ",\n  {\"index\": ";
        text += std::to_string(j) + ", \"offset\": " + std::to_string(static_cast<long long>(j) - ofs_to);
        text += ", \"sum\": [" + p.sum1 + ", " + p.sum2 + "], \"sign\": [0, 0],\n   \"sum_of_squares\": [";
        text += p.squares1 + ", " + p.squares2 + "], \"mean\": [null, null],\n   \"sd\": [null, null], \"se\": [null, null]}";
    }
    return text + "]}\n";
}

unsigned frame_of(int channel1, int channel2) {
    return (static_cast<unsigned>(channel1) & 0xFFFF) | (static_cast<unsigned>(channel2) << 16);
}

// Sums of -2^63 and 2^63 - 1, in one summary or only once two are added:
// stat.txt prints them whole, -2^63 is its channel's 100 % and scales to
// -32000 in stat.pcm, and the summary and the plot are written.
// The sum of the squares of `sums`, as a summary writes it: the least sum
// of squares that sums of windows each holding one of them can have.
std::string squares_of(std::initializer_list<const char*> sums) {
    cpp_int total = 0;
    for (const char* sum : sums) total += cpp_int(sum) * cpp_int(sum);
    return total.str();
}

TEST(Merge, SumsAtTheEndsOfSixtyFourBits) {
    temp_dir dir;
    const char *low = "-9223372036854775808", *high = "9223372036854775807";
    const char *half = "4611686018427387904", *less_half = "4611686018427387903", *quarter = "2305843009213693952";
    const char *minus_half = "-4611686018427387904", *minus_less_half = "-4611686018427387903";
    // Each sum of whole.json is the sum of those of a.json and b.json, and so
    // are its sums of squares.
    write_file(dir.file("a.json"), summary_of(120, 1, {{minus_half, half, squares_of({minus_half}), squares_of({half})},
                                                       {half, "1", squares_of({half}), "1"},
                                                       {quarter, minus_half, squares_of({quarter}), squares_of({minus_half})}}));
    write_file(dir.file("b.json"),
               summary_of(80, 2, {{minus_half, less_half, squares_of({minus_half}), squares_of({less_half})},
                                  {less_half, "0", squares_of({less_half}), "0"},
                                  {quarter, minus_less_half, squares_of({quarter}), squares_of({minus_less_half})}}));
    write_file(dir.file("whole.json"),
               summary_of(200, 3, {{low, high, squares_of({minus_half, minus_half}), squares_of({half, less_half})},
                                   {high, "1", squares_of({half, less_half}), "1"},
                                   {half, std::string("-") + high, squares_of({quarter, quarter}),
                                    squares_of({minus_half, minus_less_half})}},
                          2));
    const std::string table =
        "  0   -9223372036854775808  9223372036854775807  |    0     0  |  100   100  ##########  ##########  \r\n"
        "  1   9223372036854775807          1  |    0     0  |   99     0  #########               \r\n"
        "  2   4611686018427387904  -9223372036854775807  |    0     0  |   50   100  #####       ##########  \r\n";
    const std::string waveform = frame_bytes({frame_of(-32000, 31999), frame_of(31999, 0), frame_of(16000, -31999)});
    const std::vector<std::string> merges[] = {{"whole.json"}, {"a.json", "b.json"}, {"b.json", "a.json"}};
    std::vector<std::string> summaries;
    for (const std::vector<std::string>& inputs : merges) {
        SCOPED_TRACE(inputs.back());
        for (const char* name : {"stat.txt", "stat.pcm", "merged.json", "merged.svg"}) remove(dir.file(name).c_str());
        std::vector<std::string> arguments = {"--merge", "--summary", "merged.json", "--plot", "merged.svg"};
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        tool_run run = run_tool(dir.path, arguments);
        EXPECT_EQ(run.exit_status, 0) << run.output << run.errors;
        EXPECT_EQ(run.output, written(200));
        EXPECT_EQ(read_file(dir.file("stat.txt")), table);
        EXPECT_EQ(read_file(dir.file("stat.pcm")), waveform);
        summaries.push_back(read_file(dir.file("merged.json")));
        EXPECT_NE(summaries.back().find("\"sum\": [-9223372036854775808, 9223372036854775807]"), std::string::npos)
            << summaries.back();
        EXPECT_TRUE(read_file(dir.file("merged.svg")).ends_with("</svg>\n"));
    }
    EXPECT_EQ(summaries[1], summaries[0]);
    EXPECT_EQ(summaries[2], summaries[0]);
}

// Sums of squares of 2^63 each merge into 2^64 and more, written exactly;
// merges of those merges read them back, so every grouping gives the
// bytes of the flat merge.
TEST(Merge, MergesOfMergesPastSixtyFourBitsOfSquares) {
    temp_dir dir;
    const std::string two_to_63 = "9223372036854775808";
    write_file(dir.file("a.json"), summary_of(10, 1, {{"5", "-7", two_to_63, "49"}, {"0", "3", "0", two_to_63}}));
    write_file(dir.file("b.json"), summary_of(20, 2, {{"-5", "7", two_to_63, "49"}, {"1", "-3", "1", two_to_63}}));
    write_file(dir.file("c.json"), summary_of(30, 3, {{"9", "0", "18446744073709551615", "0"}, {"0", "0", "81", "9"}}));
    merged_files flat = merge_in(dir, "flat", {"../a.json", "../b.json", "../c.json"});
    EXPECT_NE(flat.summary.find("\"sum_of_squares\": [36893488147419103231, 98]"), std::string::npos) << flat.summary;
    EXPECT_NE(flat.summary.find("\"sum_of_squares\": [82, 18446744073709551625]"), std::string::npos) << flat.summary;
    merged_files ab = merge_in(dir, "ab", {"../a.json", "../b.json"});
    EXPECT_NE(ab.summary.find("\"sum_of_squares\": [18446744073709551616, 98]"), std::string::npos) << ab.summary;
    expect_same_files(merge_in(dir, "ab_c", {"../ab/merged.json", "../c.json"}), flat);
    expect_same_files(merge_in(dir, "c_ab", {"../c.json", "../ab/merged.json"}), flat);
    merge_in(dir, "bc", {"../b.json", "../c.json"});
    expect_same_files(merge_in(dir, "a_bc", {"../a.json", "../bc/merged.json"}), flat);
}

// Two summaries of the longest window, 32,768 positions, merged: their
// sums added at every position, in either order. One cut short is not a
// summary.
TEST(Merge, TwoSummariesOfTheLongestWindow) {
    temp_dir dir;
    constexpr int OFFSET = 16384, LENGTH = 2 * OFFSET;
    std::vector<position_sums> a, b;
    std::vector<long long> sums[2];
    for (long long j = 0; j < LENGTH; j++) {
        const long long in_a[2] = {j * 7919 % 20001 - 10000, 32767 - j}, in_b[2] = {-j, j * 104729 % 65536 - 32768};
        for (int c = 0; c < 2; c++) sums[c].push_back(in_a[c] + in_b[c]);
        a.push_back({std::to_string(in_a[0]), std::to_string(in_a[1]), std::to_string(in_a[0] * in_a[0]),
                     std::to_string(in_a[1] * in_a[1])});
        b.push_back({std::to_string(in_b[0]), std::to_string(in_b[1]), std::to_string(in_b[0] * in_b[0]),
                     std::to_string(in_b[1] * in_b[1])});
    }
    write_file(dir.file("a.json"), summary_of(1000000, 3, a, 1, OFFSET));
    write_file(dir.file("b.json"), summary_of(2000000, 4, b, 1, OFFSET));
    std::string text = read_file(dir.file("a.json"));
    write_file(dir.file("cut.json"), text.substr(0, text.size() / 2));
    expect_refused_untouched(dir, {"cut short", {"--merge", "b.json", "cut.json"}, "\nне сводка cut.json\n"});
    merged_files ab = merge_in(dir, "ab", {"../a.json", "../b.json"});
    EXPECT_EQ(ab.message, written(3000000));
    EXPECT_EQ(ab.waveform.size(), size_t{LENGTH} * 4);
    json merged = json::parse(ab.summary);
    EXPECT_EQ(merged.at("ofs_to"), OFFSET);
    EXPECT_EQ(merged.at("window_length"), LENGTH);
    EXPECT_EQ(merged.at("events"), 7);
    const json& positions = merged.at("positions");
    ASSERT_EQ(positions.size(), size_t{LENGTH});
    int wrong = 0;
    for (size_t j = 0; j < size_t{LENGTH}; j++) {
        const json& p = positions[j];
        for (size_t c = 0; c < 2; c++) {
            long long square_total = std::stoll(c == 0 ? a[j].squares1 : a[j].squares2) +
                                     std::stoll(c == 0 ? b[j].squares1 : b[j].squares2);
            bool right = p.at("offset") == static_cast<long long>(j) - OFFSET && p.at("sum")[c] == sums[c][j] &&
                         p.at("sum_of_squares")[c] == square_total;
            if (!right && wrong++ < 5) ADD_FAILURE() << "position " << j << ": " << p.dump();
        }
    }
    EXPECT_EQ(wrong, 0);
    expect_same_files(merge_in(dir, "ba", {"../b.json", "../a.json"}), ab);
}

// A seeded recording of 300 kept frames and its run's summary s.json at the rate.
void write_run_summary(const temp_dir& dir, int seed, const char* rate, int ofs_to, int ofs_after) {
    write_recording(dir, seed, 300);
    tool_run run = run_tool(dir.path, with_options({"--summary", "s.json", "--rate", rate},
                                                   statistics_arguments(ofs_to, ofs_after)));
    ASSERT_EQ(run.exit_status, 0) << run.output;
}

// A summary whose keys are sorted, as json.dump(sort_keys=True) writes
// them ("positions" before "rate", "recordings" and "version"), and
// indented: the same bytes as the summary as written.
TEST(Merge, KeysInAnyOrderGiveTheSameBytes) {
    temp_dir dir;
    ASSERT_NO_FATAL_FAILURE(write_run_summary(dir, 31, "1000", 4, 6));
    std::string sorted = json::parse(read_file(dir.file("s.json"))).dump(4);
    ASSERT_LT(sorted.find("\"positions\""), sorted.find("\"rate\""));
    write_file(dir.file("sorted.json"), sorted);
    merged_files as_written = merge_in(dir, "as-written", {"../s.json"});
    EXPECT_EQ(as_written.summary, read_file(dir.file("s.json")));
    expect_same_files(merge_in(dir, "sorted", {"../sorted.json"}), as_written);
}

// A summary through a FIFO by its name, or through standard input, written
// a few bytes at a time: read in the pieces that come, to the same bytes.
TEST(Merge, SummaryThroughAPipeInSmallPieces) {
    temp_dir dir;
    ASSERT_NO_FATAL_FAILURE(write_run_summary(dir, 32, "250", 3, 5));
    const std::string text = read_file(dir.file("s.json"));
    merged_files from_file = merge_in(dir, "file", {"../s.json"});
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string input;
    } cases[] = {
        {"a FIFO by its name", {"--merge", "--summary", "m.json", "s.fifo"}, "/dev/null"},
        {"standard input", {"--merge", "--summary", "m.json", "/dev/stdin"}, dir.file("s.fifo")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(mkfifo(dir.file("s.fifo").c_str(), 0600), 0);
        // The writer opens the FIFO once the tool has opened it to read, so
        // the tool sees the end of the text only after all of it.
        bool all_written = true;
        std::thread writer([&] {
            int fifo = open(dir.file("s.fifo").c_str(), O_WRONLY | O_CLOEXEC);
            all_written = fifo >= 0;
            for (size_t at = 0; at < text.size() && all_written; at += 7) {
                size_t length = std::min(text.size() - at, size_t{7});
                all_written = write(fifo, text.data() + at, length) == static_cast<ssize_t>(length);
                usleep(200);
            }
            // The tool may open /dev/stdin anew only after the last piece is
            // written, and a FIFO without a writer would keep it waiting at
            // that open: the writer stays until the text is read (30 s at
            // most, a failed run's bound).
            int unread = 1;
            for (int waited = 0; all_written && waited < 30000 && ioctl(fifo, FIONREAD, &unread) == 0 && unread > 0;
                 waited++)
                usleep(1000);
            if (fifo >= 0) close(fifo);
        });
        tool_run run = run_tool(dir.path, c.arguments, c.input);
        // A merge that never opened the FIFO leaves the writer waiting to
        // open it: a reader opened here lets it go on, and the test fails
        // instead of hanging.
        int release = open(dir.file("s.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        writer.join();
        if (release >= 0) close(release);
        EXPECT_TRUE(all_written);
        EXPECT_EQ(run.exit_status, 0) << run.output;
        EXPECT_EQ(read_file(dir.file("m.json")), from_file.summary);
        EXPECT_EQ(read_file(dir.file("stat.txt")), from_file.table);
        EXPECT_EQ(unlink(dir.file("s.fifo").c_str()), 0);
    }
}

// ------------------------------------------------------------ refusals

void write_stale_outputs(const temp_dir& dir) {
    for (const char* name : RUN_FILES) write_file(dir.file(name), std::string("stale ") + name);
    write_file(dir.file("old.json"), "stale summary");
}

std::string unknown_option(const std::string& word) { return "\nнеизвестный ключ " + word + "\n"; }
std::string no_value(const std::string& word) { return "\nнет значения " + word + "\n"; }
std::string not_for_mode(const std::string& word) { return "\nключ не для этого режима " + word + "\n"; }
std::string bad_rate(const std::string& word) { return "\nневерная частота " + word + "\n"; }

TEST(Refusal, OptionsTheRunCannotUse) {
    temp_dir dir;
    write_file(dir.file("rec.raw"), frame_bytes({0x11, 0x1, 0x1, 0x11, 0x1}));
    write_stale_outputs(dir);
    std::vector<std::string> stats = statistics_arguments(1, 1);
    const refusal_case cases[] = {
        {"unknown option", with_options({"--sumary", "old.json"}, stats), unknown_option("--sumary")},
        {"unknown after a known one", with_options({"--rate", "5", "--x"}, stats), unknown_option("--x")},
        {"summary without its file", {"--summary"}, no_value("--summary")},
        {"plot without its file", {"--merge", "--plot"}, no_value("--plot")},
        {"rate without its value", {"--summary", "old.json", "--rate"}, no_value("--rate")},
        {"rate zero", with_options({"--summary", "old.json", "--rate", "0"}, stats), bad_rate("0")},
        {"rate negative", with_options({"--plot", "p.svg", "--rate", "-5"}, stats), bad_rate("-5")},
        {"rate not a number", with_options({"--summary", "old.json", "--rate", "1kHz"}, stats), bad_rate("1kHz")},
        {"rate infinite", with_options({"--summary", "old.json", "--rate", "inf"}, stats), bad_rate("inf")},
        {"rate beyond a double", with_options({"--summary", "old.json", "--rate", "1e999"}, stats), bad_rate("1e999")},
        {"summary in filter mode", {"--summary", "old.json", "rec.raw", "kept.raw"}, not_for_mode("--summary")},
        {"plot in marker mode", {"--plot", "p.svg", "rec.raw", "kept.raw", "marks.raw"}, not_for_mode("--plot")},
        {"rate without a summary or plot", with_options({"--rate", "1000"}, stats), not_for_mode("--rate")},
        {"rate in a merge", {"--merge", "--rate", "1000", "old.json"}, not_for_mode("--rate")},
        {"merge of nothing", {"--merge", "--summary", "new.json"}, "\nнет сводок\n"},
        {"options after -- are arguments", {"--", "--summary", "s.json", "rec.raw", "x"}, USAGE},
    };
    for (const refusal_case& c : cases) expect_refused_untouched(dir, c);
}

// A FILE_IN that begins with "-" still works, after "--" or without it.
TEST(Refusal, DashedNamesAreArguments) {
    temp_dir dir;
    write_file(dir.file("--rec.raw"), frame_bytes({0x11, 0x1}));
    write_file(dir.file("-rec.raw"), frame_bytes({0x11, 0x1}));
    tool_run after_end = run_tool(dir.path, {"--", "--rec.raw", "kept.raw"});
    EXPECT_EQ(after_end.output, written(2));
    tool_run single_dash = run_tool(dir.path, {"-rec.raw", "kept2.raw"});
    EXPECT_EQ(single_dash.output, written(2));
}

// A summary that the merge cannot take, as the second of two: refused with
// its name, and no output written.
TEST(Refusal, SummariesTheMergeCannotTake) {
    temp_dir dir;
    // Summed windows and event frames beside them, which the checks of the
    // counts and the sums of squares need.
    uint64_t seed = 5;
    while (model(write_recording(dir, seed, 40).bytes, 2, 3).events < 2) seed++;
    ASSERT_EQ(run_tool(dir.path, {"--summary", "good.json", "rec.raw", "kept.raw", "marks.raw", "2", "3"}).exit_status, 0);
    ASSERT_EQ(run_tool(dir.path, {"--summary", "rated.json", "--rate", "500", "rec.raw", "kept.raw", "marks.raw", "2", "3"})
                  .exit_status,
              0);
    ASSERT_EQ(run_tool(dir.path, {"--summary", "wide.json", "rec.raw", "kept.raw", "marks.raw", "3", "2"}).exit_status, 0);
    std::string good = read_file(dir.file("good.json"));
    json document = json::parse(good);
    auto edited = [&](auto change) {
        json copy = document;
        change(copy);
        return copy.dump();
    };
    const std::pair<const char*, std::string> broken[] = {
        {"not JSON", "kept frames: 10"},
        {"truncated", good.substr(0, good.size() / 2)},
        {"empty", ""},
        {"another format", edited([](json& s) { s["format"] = "other-summary"; })},
        {"the version before the count of recordings", edited([](json& s) { s["version"] = 1; s.erase("recordings"); })},
        {"a later version", edited([](json& s) { s["version"] = 3; })},
        {"no count of recordings", edited([](json& s) { s.erase("recordings"); })},
        {"no recording", edited([](json& s) { s["recordings"] = 0; })},
        {"no event count", edited([](json& s) { s.erase("events"); })},
        {"negative kept frames", edited([](json& s) { s["kept_frames"] = -1; })},
        {"a count in a fraction", edited([](json& s) { s["events"] = 1.5; })},
        {"a count as a float literal", edited([](json& s) { s["kept_frames"] = 1e30; })},
        {"window length not the offsets' sum", edited([](json& s) { s["window_length"] = 6; })},
        {"a position missing", edited([](json& s) { s["positions"].erase(4); })},
        {"positions out of order", edited([](json& s) { std::swap(s["positions"][0], s["positions"][1]); })},
        {"a sum not a pair", edited([](json& s) { s["positions"][2]["sum"] = json::array({1}); })},
        {"a sum of squares negative", edited([](json& s) { s["positions"][0]["sum_of_squares"][1] = -4; })},
        {"no means", edited([](json& s) { s["positions"][3].erase("mean"); })},
        {"an array", "[1, 2, 3]"},
        // Sums and counts that no recording can have.
        {"a sum of squares too small for its sum",
         edited([](json& s) { s["positions"][1]["sum"][0] = 1000; s["positions"][1]["sum_of_squares"][0] = 0; })},
        {"a sum of squares just too small for its sum", edited([](json& s) {
             long long events = s["events"];
             s["positions"][2]["sum"][1] = 7 * events;
             s["positions"][2]["sum_of_squares"][1] = 49 * events - 1;
         })},
        {"more events than event frames", edited([](json& s) { s["events"] = s["event_frames"].get<long long>() + 1; })},
        {"more event frames than kept frames", edited([](json& s) { s["event_frames"] = s["kept_frames"].get<long long>() + 1; })},
        {"more windows skipped than event frames left",
         edited([](json& s) { s["skipped"]["amplitude"] = s["event_frames"].get<long long>() - s["events"].get<long long>() + 1; })},
        {"a level of 0", edited([](json& s) { s["reject"] = json::array({0, 100}); })},
        {"a second level of 0", edited([](json& s) { s["reject"] = json::array({100, 0}); })},
        {"a level of 65536", edited([](json& s) { s["reject"] = json::array({65536, 100}); })},
        {"a second level of 65536", edited([](json& s) { s["reject"] = json::array({100, 65536}); })},
    };
    for (const auto& [name, text] : broken) {
        write_file(dir.file("bad.json"), text);
        expect_refused_untouched(dir, {name, {"--merge", "--plot", "p.svg", "good.json", "bad.json"}, "\nне сводка bad.json\n"});
    }
    // The edits that keep a summary whole are still one: the broken ones
    // above fail for what they break.
    const std::pair<const char*, std::string> whole[] = {
        {"a sum of squares just large enough", edited([](json& s) {
             long long events = s["events"];
             s["positions"][2]["sum"][1] = 7 * events;
             s["positions"][2]["sum_of_squares"][1] = 49 * events;
         })},
        {"as many events as event frames", edited([](json& s) { s["events"] = s["event_frames"]; })},
        {"levels 1 and 65535", edited([](json& s) { s["reject"] = json::array({1, 65535}); })},
    };
    for (const auto& [name, text] : whole) {
        write_file(dir.file("edited.json"), text);
        EXPECT_EQ(run_tool(dir.path, {"--merge", "edited.json"}).exit_status, 0) << name;
    }
    // A baseline with no frame before the event, which a run refuses, in a
    // summary that is otherwise whole.
    ASSERT_EQ(run_tool(dir.path, {"--summary", "zero.json", "rec.raw", "kept.raw", "marks.raw", "0", "5"}).exit_status, 0);
    json zero = json::parse(read_file(dir.file("zero.json")));
    zero["baseline"] = true;
    zero["baseline_sum"] = zero["baseline_sum_of_squares"] = json::array({0, 0});
    for (json& position : zero["positions"]) position["sum_of_products"] = json::array({0, 0});
    write_file(dir.file("zero.json"), zero.dump());
    expect_refused_untouched(dir, {"a baseline before offset 0", {"--merge", "zero.json"}, "\nне сводка zero.json\n"});
    for (const char* name : {"edited.json", "zero.json"}) remove(dir.file(name).c_str());
    const refusal_case mismatches[] = {
        {"another window", {"--merge", "good.json", "wide.json"}, "\nдругое окно wide.json\n"},
        {"a rate and none", {"--merge", "good.json", "rated.json"}, "\nдругая частота rated.json\n"},
        {"no rate after a rate", {"--merge", "rated.json", "good.json"}, "\nдругая частота good.json\n"},
        {"a missing summary", {"--merge", "good.json", "gone.json"}, not_opened("gone.json")},
    };
    for (const refusal_case& c : mismatches) expect_refused_untouched(dir, c);

    // Sums that leave 64 bits: in one summary, or only once two are added.
    // (With a sum of squares of 2^126, as large as any 64-bit sum of
    // windows needs.)
    std::string big = edited([](json& s) {
        s["positions"][1]["sum"][0] = INT64_MAX - 5;
        s["positions"][1]["sum_of_squares"][0] = "2^126";
    });
    big.replace(big.find("\"2^126\""), 7, "85070591730234615865843651857942052864");
    write_file(dir.file("big.json"), big);
    write_file(dir.file("big2.json"), read_file(dir.file("big.json")));
    expect_refused_untouched(dir, {"sum past 64 bits", {"--merge", "big.json", "big2.json"}, "\nпереполнение big2.json\n"});
    write_file(dir.file("big.json"), edited([](json& s) { s["positions"][1]["sum"][0] = uint64_t{1} << 63; }));
    expect_refused_untouched(dir, {"sum of 2^63", {"--merge", "big.json"}, "\nпереполнение big.json\n"});
    size_t squares = good.find("\"sum_of_squares\": [") + 19;
    std::string huge = good.substr(0, squares) + "340282366920938463463374607431768211456" + good.substr(squares);
    write_file(dir.file("huge.json"), huge);
    expect_refused_untouched(dir, {"squares past 128 bits", {"--merge", "huge.json"}, "\nпереполнение huge.json\n"});
    write_file(dir.file("many.json"), edited([](json& s) { s["kept_frames"] = INT64_MAX; }));
    expect_refused_untouched(dir, {"kept frames past 64 bits", {"--merge", "good.json", "many.json"}, "\nпереполнение many.json\n"});
}

// A merge's message never lands in one of its summaries.
TEST(Refusal, MergeKeepsItsMessageOutOfItsInputs) {
    temp_dir dir;
    recording rec = write_recording(dir, 9, 30);
    ASSERT_EQ(run_tool(dir.path, {"--summary", "a.json", "rec.raw", "kept.raw", "marks.raw", "2", "2"}).exit_status, 0);
    std::string summary = read_file(dir.file("a.json"));
    std::string command = "cd '" + dir.path + "' && " + tool_command() + " --merge a.json >> a.json 2> message.txt";
    ASSERT_EQ(system(command.c_str()), 0);
    EXPECT_EQ(read_file(dir.file("a.json")), summary);
    EXPECT_EQ(read_file(dir.file("message.txt")), written(model(rec.bytes, 2, 2).kept_count));
}

// The results never land on another file of the run.
TEST(Refusal, ResultsOverFilesOfTheRun) {
    temp_dir dir;
    std::string recording = frame_bytes({0x11, 0x1, 0x11, 0x1, 0x1, 0x11});
    write_file(dir.file("rec.raw"), recording);
    write_stale_outputs(dir);
    std::vector<std::string> stats = statistics_arguments(1, 1);
    const refusal_case cases[] = {
        {"summary over the recording", with_options({"--summary", "rec.raw"}, stats), not_opened("rec.raw")},
        {"plot over FILE_OUT", with_options({"--plot", "./kept.raw"}, stats), not_opened("./kept.raw")},
        {"summary over FILE_OBN", with_options({"--summary", "marks.raw"}, stats), not_opened("marks.raw")},
        {"plot over the summary", with_options({"--summary", "old.json", "--plot", "old.json"}, stats), not_opened("old.json")},
        {"summary over stat.txt", with_options({"--summary", "stat.txt"}, stats), not_opened("stat.txt")},
        {"plot over stat.pcm", with_options({"--plot", "./stat.pcm"}, stats), not_opened("./stat.pcm")},
        {"merged summary over an input", {"--merge", "--summary", "./old.json", "old.json"}, not_opened("old.json")},
        {"merge of stat.txt", {"--merge", "stat.txt"}, not_opened("stat.txt")},
    };
    for (const refusal_case& c : cases) expect_refused_untouched(dir, c);
}

// A summary that cannot be written fails the run after its other outputs
// are complete.
TEST(Refusal, UnwritableSummaryLeavesTheRunsOutputsComplete) {
    temp_dir plain, full;
    std::string recording = frame_bytes({0x11, 0x20001, 0x30011, 0x1, 0x11, 0x1, 0x1});
    write_file(plain.file("rec.raw"), recording);
    write_file(full.file("rec.raw"), recording);
    run_tool(plain.path, statistics_arguments(1, 1));
    tool_run run = run_tool(full.path, with_options({"--summary", "/dev/full"}, statistics_arguments(1, 1)));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.output, not_written("/dev/full"));
    for (const char* name : RUN_FILES) EXPECT_EQ(read_file(full.file(name)), read_file(plain.file(name))) << name;
    // A file-size limit of 1 KiB, which a summary of 6 positions passes and
    // the other outputs do not: the summary is left empty, not cut short.
    std::string command = "cd '" + full.path + "' && ulimit -f 1 && " + tool_command() +
                          " --summary s.json rec.raw kept.raw marks.raw 3 3 > message.txt";
    EXPECT_NE(system(command.c_str()), 0);
    EXPECT_EQ(read_file(full.file("message.txt")), not_written("s.json"));
    EXPECT_TRUE(file_exists(full.file("s.json")));
    EXPECT_EQ(read_file(full.file("s.json")), "");
    EXPECT_EQ(read_file(full.file("kept.raw")), read_file(plain.file("kept.raw")));
    std::string table = read_file(full.file("stat.txt"));
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 6);
    tool_run missing = run_tool(full.path, with_options({"--plot", "no/such/p.svg"}, statistics_arguments(1, 1)));
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_EQ(missing.output, not_opened("no/such/p.svg"));
}

// Every clash of a file of the options is found by name before any output
// is created: a refusal leaves the folder exactly as it was, with no new
// empty file, whether the clashing file exists yet or not.
TEST(Refusal, ClashesCreateNoFile) {
    temp_dir dir;
    write_recording(dir, 11, 30);
    ASSERT_EQ(run_tool(dir.path, {"--summary", "s.json", "rec.raw", "/dev/null", "/dev/null", "2", "2"}).exit_status, 0);
    for (const char* report : {"stat.txt", "stat.pcm"}) ASSERT_EQ(unlink(dir.file(report).c_str()), 0);
    ASSERT_EQ(symlink("s.json", dir.file("link.json").c_str()), 0);
    ASSERT_EQ(link(dir.file("s.json").c_str(), dir.file("hard.json").c_str()), 0);
    // Links to files not there yet, which opening them would create.
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0700), 0);
    ASSERT_EQ(symlink("../stat.txt", dir.file("sub/st").c_str()), 0);
    ASSERT_EQ(symlink("nb.raw", dir.file("sl.json").c_str()), 0);
    ASSERT_EQ(symlink("target.raw", dir.file("dangling.raw").c_str()), 0);
    std::vector<std::string> stats = statistics_arguments(2, 2);
    // Refusals found only once some outputs are created: those are removed
    // again, where they were created (not the links they were created
    // through).
    const refusal_case found_late[] = {
        {"merged table through a link to stat.txt", {"--merge", "--table", "sub/st", "s.json"}, not_opened("sub/st")},
        {"plot through a link to a new FILE_OBN", {"--plot", "sl.json", "rec.raw", "o.raw", "nb.raw", "2", "2"},
         not_opened("sl.json")},
        {"FILE_OBN the new file FILE_OUT's link made", {"rec.raw", "dangling.raw", "target.raw"}, not_opened("target.raw")},
        {"summary in a missing folder", with_options({"--summary", "/nonexistent/s.json"}, {"rec.raw", "o.raw", "nb.raw", "2", "2"}),
         not_opened("/nonexistent/s.json")},
        {"merged summary in a missing folder", {"--merge", "--summary", "/nonexistent/s.json", "s.json"},
         not_opened("/nonexistent/s.json")},
    };
    for (const refusal_case& c : found_late) expect_refused_untouched(dir, c);
    const refusal_case cases[] = {
        {"merged plot over stat.txt", {"--merge", "--summary", "new.json", "--plot", "stat.txt", "s.json"}, not_opened("stat.txt")},
        {"merged summary and plot the same new file", {"--merge", "--summary", "m.json", "--plot", "./m.json", "s.json"},
         not_opened("./m.json")},
        {"plot over an input summary", {"--merge", "--plot", "s.json", "s.json"}, not_opened("s.json")},
        {"plot over an input through a link", {"--merge", "--plot", "s.json", "link.json"}, not_opened("link.json")},
        {"summary over an input by a hard link", {"--merge", "--summary", "hard.json", "s.json"}, not_opened("s.json")},
        {"summary over an input by another spelling", {"--merge", "--summary", "/proc/self/cwd/s.json", "link.json"},
         not_opened("link.json")},
        {"summary over a new FILE_OUT", with_options({"--summary", "./kept.raw"}, stats), not_opened("./kept.raw")},
        {"plot over a new FILE_OBN", with_options({"--summary", "n.json", "--plot", "marks.raw"}, stats),
         not_opened("marks.raw")},
        {"plot over a new stat.pcm", with_options({"--plot", "stat.pcm"}, stats), not_opened("stat.pcm")},
        {"summary over the plot, both new", with_options({"--summary", "p.svg", "--plot", "./p.svg"}, stats),
         not_opened("./p.svg")},
        {"a value that is the next option", with_options({"--summary", "--plot", "p.svg"}, stats), no_value("--summary")},
        {"an option given twice", with_options({"--summary", "a.json", "--summary", "b.json"}, stats),
         "\nповторный ключ --summary\n"},
    };
    for (const refusal_case& c : cases) expect_refused_untouched(dir, c);
}

// A refused merge writes its message into none of its summaries, nor into
// an output that standard output is.
TEST(Refusal, MergeMessageGoesIntoNoSummary) {
    temp_dir dir;
    write_recording(dir, 12, 30);
    ASSERT_EQ(run_tool(dir.path, {"--summary", "x.json", "rec.raw", "/dev/null", "/dev/null", "1", "2"}).exit_status, 0);
    std::string summary = read_file(dir.file("x.json"));
    std::string in_dir = "cd '" + dir.path + "' && ";
    std::string appended = in_dir + tool_command() + " --merge --summary /dev/stdout x.json >> x.json 2> e1.txt";
    EXPECT_NE(system(appended.c_str()), 0);
    EXPECT_EQ(read_file(dir.file("x.json")), summary);
    EXPECT_EQ(read_file(dir.file("e1.txt")), not_opened("x.json"));
    std::string over_report = in_dir + tool_command() + " --merge x.json stat.txt > stat.txt 2> e2.txt";
    EXPECT_NE(system(over_report.c_str()), 0);
    EXPECT_EQ(read_file(dir.file("stat.txt")), "");
    EXPECT_EQ(read_file(dir.file("e2.txt")), not_opened("stat.txt"));
    std::string bad_input = in_dir + "echo '{}' > bad.json && " + tool_command() +
                            " --merge --summary /dev/stdout x.json bad.json > out.json 2> e3.txt";
    EXPECT_NE(system(bad_input.c_str()), 0);
    EXPECT_EQ(read_file(dir.file("out.json")), "");
    EXPECT_EQ(read_file(dir.file("e3.txt")), "\nне сводка bad.json\n");
}

}  // namespace
