// kordanix.exe under Wine with no console: the same files, messages and
// exit statuses as the Linux build in every mode and failure, Windows names
// (other cases, drive paths, devices, Cyrillic and long names), messages in
// the code page of each setup, the same-file guard and pipes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "windows/windows_support.h"

namespace {

// Three of these five frames have the keep bit; one has only the event bit.
const std::string INPUT = frame_bytes({0xFFFF0001, 0x00000010, 0x12340003, 0x00010011, 0x7FFF0000});
const std::string KEPT = frame_bytes({0xFFFF0001, 0x12340003, 0x00010011});
const std::string MARKERS = frame_bytes({0xFFFF0000, 0x12340000, 0x00013FFF});
constexpr long long KEPT_COUNT = 3;

// A seeded recording of 300000 frames and 3 trailing bytes: about half of
// them kept, one in a hundred an event, samples over the whole range.
const std::string& random_recording() {
    static const std::string bytes = [] {
        uint64_t state = 0x9E3779B97F4A7C15u;
        std::vector<unsigned> frames(300000);
        for (unsigned& frame : frames) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            frame = static_cast<unsigned>(state) & ~0x10u;
            if ((state >> 32) % 100 == 0) frame |= 0x10;
        }
        return frame_bytes(frames) + "\x05\x06\x07";
    }();
    return bytes;
}

// What a directory holds: each name with its bytes, "<directory>" for a
// directory, and only the length of a file too large to read whole.
std::map<std::string, std::string> contents(const std::string& directory) {
    constexpr off_t LARGE = off_t{64} << 20;
    std::map<std::string, std::string> found;
    for (const std::string& name : directory_names(directory)) {
        struct stat status{};
        std::string path = directory + "/" + name;
        if (stat(path.c_str(), &status) != 0) found[name] = "<gone>";
        else if (S_ISDIR(status.st_mode)) found[name] = "<directory>";
        else if (status.st_size > LARGE) found[name] = "<" + std::to_string(status.st_size) + " bytes>";
        else found[name] = read_file(path);
    }
    return found;
}

// ---------------------------------------------------------------- the same as the Linux build

// Files laid out before the run: name and bytes, or "<directory>", or
// "<example>", "<random>" and "<beyond-4-GiB>" for those recordings. Every
// case also has in.raw, a hard link hard.raw and a symbolic link soft.raw
// to it.
struct same_case {
    const char* label;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> files;
};

void PrintTo(const same_case& c, std::ostream* out) { *out << c.label; }

// A sparse recording of 4 GiB of silence and then the INPUT frames: its
// length and offsets need more than 32 bits.
void write_beyond_4_gib(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ssize_t wrote = pwrite(fd, INPUT.data(), INPUT.size(), off_t{1} << 32);
    close(fd);
    ASSERT_EQ(wrote, static_cast<ssize_t>(INPUT.size()));
}

void lay_out(const std::string& directory, const same_case& c) {
    write_file(directory + "/in.raw", INPUT);
    ASSERT_EQ(link((directory + "/in.raw").c_str(), (directory + "/hard.raw").c_str()), 0);
    ASSERT_EQ(symlink("in.raw", (directory + "/soft.raw").c_str()), 0);
    for (const auto& [name, bytes] : c.files) {
        std::string path = directory + "/" + name;
        if (bytes == "<directory>") ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        else if (bytes == "<example>") write_file(path, example_recording());
        else if (bytes == "<random>") write_file(path, random_recording());
        else if (bytes == "<beyond-4-GiB>") write_beyond_4_gib(path);
        else write_file(path, bytes);
    }
}

struct SameAsLinux : testing::TestWithParam<same_case> {};

// Runs both builds with `arguments`, each in its own directory: the same
// messages, exit status and files, byte for byte.
void expect_same_run(const std::string& linux_directory, const std::string& exe_directory,
                     const std::vector<std::string>& arguments) {
    tool_run expected = run_linux(linux_directory, arguments);
    tool_run exe = run_exe(exe_directory, arguments);
    ASSERT_FALSE(expected.output.empty() && expected.errors.empty()) << "the Linux build showed nothing";
    EXPECT_EQ(exe.output, expected.output);
    EXPECT_EQ(exe.errors, expected.errors);
    EXPECT_EQ(exe.exit_status, expected.exit_status);
    std::map<std::string, std::string> exe_files = contents(exe_directory), linux_files = contents(linux_directory);
    EXPECT_EQ(exe_files.size(), linux_files.size());
    for (const auto& [name, bytes] : linux_files) {
        ASSERT_TRUE(exe_files.count(name)) << name << " is missing";
        EXPECT_TRUE(exe_files[name] == bytes) << name << " differs: " << exe_files[name].size() << " bytes, not "
                                              << bytes.size();
    }
}

TEST_P(SameAsLinux, FilesMessagesAndExitStatus) {
    const same_case& c = GetParam();
    temp_dir linux_dir, exe_dir;
    ASSERT_NO_FATAL_FAILURE(lay_out(linux_dir.path, c));
    ASSERT_NO_FATAL_FAILURE(lay_out(exe_dir.path, c));
    expect_same_run(linux_dir.path, exe_dir.path, c.arguments);
}

const std::string OLD = "old bytes";

// A summary of three events in a window of two positions, as the tool
// writes one; the merge makes its means again from the sums.
const std::string SUMMARY =
    "{\"format\": \"kordanix-summary\", \"version\": 2,\n"
    " \"ofs_to\": 1, \"ofs_after\": 1, \"window_length\": 2,\n"
    " \"recordings\": 1, \"kept_frames\": 10, \"event_frames\": 4, \"events\": 3,\n"
    " \"positions\": [\n"
    "  {\"index\": 0, \"offset\": -1, \"sum\": [-250, 450], \"sign\": [-3, 3],\n"
    "   \"sum_of_squares\": [22500, 67500], \"mean\": [null, null],\n"
    "   \"sd\": [null, null], \"se\": [null, null]},\n"
    "  {\"index\": 1, \"offset\": 0, \"sum\": [70, -9], \"sign\": [3, -3],\n"
    "   \"sum_of_squares\": [1700, 27], \"mean\": [null, null],\n"
    "   \"sd\": [null, null], \"se\": [null, null]}]}\n";

INSTANTIATE_TEST_SUITE_P(
    Runs, SameAsLinux,
    testing::Values(
        // Every mode.
        same_case{"filter", {"in.raw", "out.raw"}, {}},
        same_case{"marker", {"in.raw", "out.raw", "obn.raw"}, {}},
        same_case{"statistics", {"in.raw", "out.raw", "obn.raw", "1", "1"}, {}},
        same_case{"example_filter", {"example.raw", "kept.raw"}, {{"example.raw", "<example>"}}},
        same_case{"example_marker", {"example.raw", "kept.raw", "marks.raw"}, {{"example.raw", "<example>"}}},
        same_case{"example_statistics", {"example.raw", "kept.raw", "marks.raw", "8", "16"},
                  {{"example.raw", "<example>"}}},
        same_case{"random_filter", {"rec.raw", "kept.raw"}, {{"rec.raw", "<random>"}}},
        same_case{"random_marker", {"rec.raw", "kept.raw", "marks.raw"}, {{"rec.raw", "<random>"}}},
        same_case{"random_statistics", {"rec.raw", "kept.raw", "marks.raw", "20", "40"}, {{"rec.raw", "<random>"}}},
        same_case{"random_widest_window", {"rec.raw", "kept.raw", "marks.raw", "128", "128"},
                  {{"rec.raw", "<random>"}}},
        same_case{"empty_window", {"in.raw", "out.raw", "obn.raw", "0", "0"}, {}},
        // Long windows: an ERP's at 1000 Hz with every window option and
        // result file, and the longest.
        same_case{"long_window_erp", {"--long-window", "--clear-flags", "--contiguous", "--reject", "60000",
                                      "--baseline", "--summary", "s.json", "--table", "t.csv", "--plot", "p.svg",
                                      "--rate", "1000", "rec.raw", "kept.raw", "marks.raw", "200", "800"},
                  {{"rec.raw", "<random>"}}},
        same_case{"long_window_longest", {"--long-window", "--baseline", "--summary", "s.json", "rec.raw", "kept.raw",
                                          "marks.raw", "16384", "16384"},
                  {{"rec.raw", "<random>"}}},
        same_case{"long_window_past_the_limit", {"--long-window", "in.raw", "out.raw", "obn.raw", "16385", "0"}, {}},
        same_case{"beyond_4_gib", {"big.raw", "out.raw", "obn.raw", "1", "1"}, {{"big.raw", "<beyond-4-GiB>"}}},
        same_case{"earlier_outputs_replaced", {"in.raw", "out.raw", "obn.raw", "0", "2"},
                  {{"out.raw", OLD}, {"obn.raw", OLD}, {"stat.txt", OLD}, {"stat.pcm", OLD}}},
        same_case{"empty_input", {"empty.raw", "out.raw"}, {{"empty.raw", ""}}},
        same_case{"ten_byte_input", {"ten.raw", "out.raw"},
                  {{"ten.raw", std::string("\x01\x00\xFF\xFF\x10\x00\x00\x00\x01\x00", 10)}}},
        same_case{"cyrillic_names", {"запись.raw", "вывод.raw", "метки.raw", "2", "1"}, {{"запись.raw", "<random>"}}},
        // The failures.
        same_case{"no_arguments", {}, {}},
        same_case{"one_argument", {"in.raw"}, {}},
        same_case{"four_arguments", {"in.raw", "out.raw", "obn.raw", "1"}, {}},
        same_case{"six_arguments", {"in.raw", "out.raw", "obn.raw", "1", "2", "3"}, {}},
        same_case{"help", {"--help"}, {}},
        // The options: the summary and the plot byte for byte, Cyrillic
        // names among them, and their refusals.
        same_case{"summary_plot_rate", {"--summary", "сводка.json", "--plot", "график.svg", "--rate", "1000",
                                        "rec.raw", "kept.raw", "marks.raw", "20", "40"},
                  {{"rec.raw", "<random>"}}},
        same_case{"summary_widest_window", {"--plot", "p.svg", "--summary", "s.json", "rec.raw", "kept.raw",
                                            "marks.raw", "128", "128"},
                  {{"rec.raw", "<random>"}}},
        same_case{"summary_empty_window", {"--summary", "s.json", "--plot", "p.svg", "in.raw", "out.raw", "obn.raw",
                                           "0", "0"},
                  {}},
        same_case{"merge", {"--merge", "--summary", "итог.json", "--plot", "рисунок.svg", "сводка.json", "b.json"},
                  {{"сводка.json", SUMMARY}, {"b.json", SUMMARY}}},
        same_case{"table_and_summary", {"--table", "таблица.csv", "--summary", "s.json", "--rate", "44.1e3", "rec.raw",
                                        "kept.raw", "marks.raw", "20", "40"},
                  {{"rec.raw", "<random>"}}},
        same_case{"merge_through_a_list", {"--merge", "--files0-from", "list", "--table", "t.csv", "сводка.json"},
                  {{"сводка.json", SUMMARY}, {"b.json", SUMMARY}, {"c.json", SUMMARY},
                   {"list", std::string("b.json\0c.json\0", 14)}}},
        same_case{"merge_of_one_summary_twice", {"--merge", "сводка.json", "./сводка.json"}, {{"сводка.json", SUMMARY}}},
        same_case{"help_among_the_options", {"--merge", "--help"}, {}},
        same_case{"option_given_twice", {"--summary", "a.json", "--summary", "b.json", "in.raw", "out.raw", "obn.raw",
                                         "1", "1"},
                  {}},
        same_case{"merge_of_a_broken_summary", {"--merge", "a.json", "b.json"},
                  {{"a.json", SUMMARY}, {"b.json", SUMMARY.substr(0, 100)}}},
        same_case{"merge_of_nothing", {"--merge", "--plot", "p.svg"}, {}},
        same_case{"unknown_option", {"--bogus", "in.raw", "out.raw"}, {}},
        same_case{"summary_in_filter_mode", {"--summary", "s.json", "in.raw", "out.raw"}, {}},
        same_case{"summary_over_the_input", {"--summary", "./in.raw", "in.raw", "out.raw", "obn.raw", "1", "1"}, {}},
        same_case{"dashed_input_after_the_end_of_options", {"--", "--in.raw", "out.raw"}, {{"--in.raw", INPUT}}},
        same_case{"version", {"--version"}, {}},
        same_case{"missing_input", {"missing.raw", "out.raw", "obn.raw"}, {}},
        same_case{"missing_input_with_percent_signs", {"in%d%s.raw", "out.raw"}, {}},
        same_case{"wildcards_are_not_expanded", {"*.raw", "out?.raw"}, {}},
        same_case{"names_with_spaces", {"my in file.raw", "my out file.raw"}, {{"my in file.raw", INPUT}}},
        same_case{"missing_name_with_quotes", {"a \"quoted\" name.raw", "out.raw"}, {}},
        same_case{"input_is_a_directory", {"sub", "out.raw"}, {{"sub", "<directory>"}}},
        same_case{"output_in_a_missing_directory", {"in.raw", "nodir/out.raw"}, {}},
        same_case{"output_is_a_directory", {"in.raw", "sub", "obn.raw"}, {{"sub", "<directory>"}}},
        same_case{"markers_in_a_missing_directory", {"in.raw", "out.raw", "nodir/obn.raw"}, {}},
        same_case{"ofs_to_out_of_range", {"in.raw", "out.raw", "obn.raw", "129", "0"}, {}},
        same_case{"ofs_after_negative", {"in.raw", "out.raw", "obn.raw", "0", "-1"}, {}},
        same_case{"both_offsets_out_of_range", {"in.raw", "out.raw", "obn.raw", "200", "300"}, {}},
        same_case{"offset_with_letters", {"in.raw", "out.raw", "obn.raw", "12x", "1"}, {}},
        same_case{"offset_without_digits", {"in.raw", "out.raw", "obn.raw", "abc", "1"}, {}},
        same_case{"refused_run_keeps_earlier_outputs", {"in.raw", "out.raw", "obn.raw", "129", "0"},
                  {{"out.raw", OLD}, {"obn.raw", OLD}}},
        same_case{"report_is_a_directory", {"in.raw", "out.raw", "obn.raw", "1", "1"}, {{"stat.pcm", "<directory>"}}},
        same_case{"output_cannot_be_written", {"in.raw", "/dev/full"}, {}},
        same_case{"markers_cannot_be_written", {"in.raw", "out.raw", "/dev/full", "1", "1"}, {}},
        // The same-file guard.
        same_case{"output_is_the_input", {"in.raw", "in.raw"}, {}},
        same_case{"output_is_the_input_by_dot_slash", {"in.raw", "./in.raw"}, {}},
        same_case{"output_is_a_hard_link_to_the_input", {"in.raw", "hard.raw"}, {}},
        same_case{"output_is_a_symbolic_link_to_the_input", {"in.raw", "soft.raw", "obn.raw"}, {}},
        same_case{"markers_are_the_output", {"in.raw", "out.raw", "./out.raw"}, {}},
        same_case{"report_is_the_input", {"stat.txt", "out.raw", "obn.raw", "1", "1"}, {{"stat.txt", INPUT}}}),
    [](const testing::TestParamInfo<same_case>& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- a study's results

// A summary of a window of two positions (OFS_TO 1, OFS_AFTER 1), as the
// tool writes one, of the windows `samples` ([window][position][channel]),
// its counts and sums worked out here.
std::string summary_of_windows(const std::vector<std::array<std::array<int, 2>, 2>>& samples) {
    std::string positions;
    for (int j = 0; j < 2; j++) {
        long long sum[2] = {}, sign[2] = {}, squares[2] = {};
        for (const auto& window : samples) {
            for (int channel = 0; channel < 2; channel++) {
                int x = window[j][channel];
                sum[channel] += x;
                sign[channel] += (x > 0) - (x < 0);
                squares[channel] += static_cast<long long>(x) * x;
            }
        }
        auto pair = [](const long long values[2]) {
            return "[" + std::to_string(values[0]) + ", " + std::to_string(values[1]) + "]";
        };
        positions += std::string(j == 0 ? "" : ",\n") + "  {\"index\": " + std::to_string(j) +
                     ", \"offset\": " + std::to_string(j - 1) + ", \"sum\": " + pair(sum) + ", \"sign\": " +
                     pair(sign) + ",\n   \"sum_of_squares\": " + pair(squares) +
                     ", \"mean\": [null, null], \"sd\": [null, null], \"se\": [null, null]}";
    }
    std::string events = std::to_string(samples.size());
    return "{\"format\": \"kordanix-summary\", \"version\": 2,\n"
           " \"ofs_to\": 1, \"ofs_after\": 1, \"window_length\": 2,\n"
           " \"recordings\": 1, \"kept_frames\": 40, \"event_frames\": " +
           events + ", \"events\": " + events + ",\n \"positions\": [\n" + positions + "]}\n";
}

// Three subjects' summaries, a grand average across them, their
// differences and the paired test across the differences, each step by
// both builds in their own directories, and the refusals of a difference
// in a pooled merge and of a unit with no events: the same bytes, messages
// and exit statuses.
TEST(StudyResultsSameAsLinux, AcrossMergesAndDifferences) {
    const std::pair<std::string, std::string> units[] = {
        {"субъект 1.json", summary_of_windows({{{{-250, 450}, {70, -9}}}, {{{31, -7}, {12, 1000}}},
                                               {{{-3, 77}, {-40, 5}}}})},
        {"b.json", summary_of_windows({{{{100, 90}, {-70, 9}}}, {{{1, 2}, {3, 4}}}, {{{-32768, 32767}, {7, -7}}},
                                       {{{5, 5}, {5, 5}}}})},
        {"c.json", summary_of_windows({{{{17, -17}, {0, 1}}}, {{{-1, 0}, {2, 3}}}})},
        {"пусто.json", summary_of_windows({})},
    };
    const std::vector<std::vector<std::string>> steps = {
        {"--merge", "--across", "--summary", "итог.json", "--plot", "рисунок.svg", "--table", "таблица.csv",
         "субъект 1.json", "b.json", "c.json"},
        {"--difference", "--summary", "разность.json", "--plot", "разность.svg", "--table", "разность.csv",
         "субъект 1.json", "b.json"},
        {"--difference", "--summary", "d2.json", "b.json", "c.json"},
        {"--difference", "--table", "d3.csv", "--summary", "d3.json", "c.json", "субъект 1.json"},
        {"--merge", "--across", "--summary", "t.json", "--table", "t.csv", "--plot", "t.svg", "разность.json",
         "d2.json", "d3.json"},
        {"--merge", "--summary", "pooled.json", "b.json", "разность.json"},
        {"--merge", "--across", "--summary", "e.json", "b.json", "пусто.json"},
    };
    temp_dir linux_dir, exe_dir;
    for (const auto& [name, bytes] : units) {
        write_file(linux_dir.file(name), bytes);
        write_file(exe_dir.file(name), bytes);
    }
    for (const std::vector<std::string>& arguments : steps) {
        SCOPED_TRACE(arguments[0] + " ... " + arguments.back());
        expect_same_run(linux_dir.path, exe_dir.path, arguments);
    }
    for (const char* written : {"итог.json", "разность.json", "d3.csv", "t.json"}) {
        EXPECT_GT(file_size(linux_dir.file(written)), 0) << written;
    }
}

// ---------------------------------------------------------------- Windows names

// A temporary directory holding in.raw.
struct WindowsNames : testing::Test {
    temp_dir dir;
    void SetUp() override { write_file(dir.file("in.raw"), INPUT); }
    // The directory as a Windows path on Wine's drive Z:.
    std::string drive_path(const std::string& name) const {
        std::string path = "Z:" + dir.path + "/" + name;
        for (char& c : path)
            if (c == '/') c = '\\';
        return path;
    }
};

struct refusal_case {
    const char* label;
    std::vector<std::string> arguments;  // "DRIVE:" starts a name given as a Z: path
    std::string refused;
};

void PrintTo(const refusal_case& c, std::ostream* out) { *out << c.label; }

struct SameFileByAnotherName : WindowsNames, testing::WithParamInterface<refusal_case> {};

// Names differ only in case on Windows; a drive path names the same file.
// The refused run leaves the folder as it was: FILE_OUT, created before
// FILE_OBN was found to clash, is removed again.
TEST_P(SameFileByAnotherName, IsRefusedAndNoFileChanges) {
    refusal_case c = GetParam();
    for (std::string& argument : c.arguments)
        if (argument.starts_with("DRIVE:")) argument = drive_path(argument.substr(6));
    if (c.refused.starts_with("DRIVE:")) c.refused = drive_path(c.refused.substr(6));
    tool_run run = run_exe(dir.path, c.arguments);
    EXPECT_EQ(run.output, not_opened(c.refused));
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{"in.raw"});
    EXPECT_EQ(read_file(dir.file("in.raw")), INPUT);
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, SameFileByAnotherName,
    testing::Values(refusal_case{"output_in_capitals", {"in.raw", "IN.RAW"}, "IN.RAW"},
                    refusal_case{"input_in_mixed_case", {"In.Raw", "in.raw"}, "in.raw"},
                    refusal_case{"output_as_drive_path", {"in.raw", "DRIVE:in.raw"}, "DRIVE:in.raw"},
                    refusal_case{"input_as_drive_path", {"DRIVE:in.raw", "in.raw", "obn.raw"}, "in.raw"},
                    refusal_case{"markers_are_the_output_in_capitals", {"in.raw", "out.raw", "OUT.RAW"}, "OUT.RAW"},
                    refusal_case{"markers_are_the_input_by_backslash", {"in.raw", "out.raw", ".\\IN.raw", "1", "1"},
                                 ".\\IN.raw"}),
    [](const testing::TestParamInfo<refusal_case>& info) { return std::string(info.param.label); });

// NUL is a device: never the same file as another output, and empty as an input.
TEST_F(WindowsNames, NullDeviceIsNeverComparedAndReadsEmpty) {
    tool_run both = run_exe(dir.path, {"in.raw", "NUL", "nul"});
    EXPECT_EQ(both.output, written(KEPT_COUNT));
    EXPECT_EQ(both.exit_status, 0);
    tool_run statistics = run_exe(dir.path, {"in.raw", "NUL", "NUL", "1", "1"});
    EXPECT_EQ(statistics.output, written(KEPT_COUNT));
    EXPECT_EQ(read_file(dir.file("stat.pcm")).size(), 8u);
    // A study's run: only the summary is kept.
    tool_run summarised = run_exe(dir.path, {"--summary", "s.json", "in.raw", "NUL", "NUL", "1", "1"});
    EXPECT_EQ(summarised.output, written(KEPT_COUNT));
    EXPECT_NE(read_file(dir.file("s.json")).find("\"recordings\": 1, \"kept_frames\": "), std::string::npos);
    tool_run empty = run_exe(dir.path, {"NUL", "out.raw"});
    EXPECT_EQ(empty.output, written(0));
    EXPECT_EQ(empty.exit_status, 0);
    EXPECT_EQ(read_file(dir.file("out.raw")), "");
}

// "\nне открыт " is 11 characters; the message keeps its first 1024, and a
// character outside the Basic Multilingual Plane, a surrogate pair in a
// UTF-16 name, is one character that is never cut.
TEST_F(WindowsNames, LongNameIsShownUpToTheMessageLimitWithoutCuttingACharacter) {
    for (const std::string character : {"ж", "😀", "p"}) {
        SCOPED_TRACE(character);
        std::string name;
        for (int i = 0; i < 2000; i++) name += character;
        std::string shown = "\nне открыт ";
        for (int i = 0; i < 1024 - 11; i++) shown += character;
        for (windows_setup setup : {english_setup, russian_setup}) {
            tool_run run = run_exe(dir.path, {name, "out.raw"}, setup);
            EXPECT_EQ(run.output, redirected(setup, shown));
            EXPECT_EQ(run.exit_status, 1);
        }
    }
    EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{"in.raw"});
}

// ---------------------------------------------------------------- messages per setup

struct message_case {
    const char* label;
    std::vector<std::string> arguments;
    std::string shown;  // as UTF-8
    int exit_status;
};

void PrintTo(const message_case& c, std::ostream* out) { *out << c.label; }

struct MessagesInEachSetup : WindowsNames, testing::WithParamInterface<message_case> {};

TEST_P(MessagesInEachSetup, AreWrittenInTheSetupsEncoding) {
    const message_case& c = GetParam();
    for (windows_setup setup : {english_setup, russian_setup}) {
        SCOPED_TRACE(locale_of(setup));
        tool_run run = run_exe(dir.path, c.arguments, setup);
        EXPECT_EQ(run.output, redirected(setup, c.shown));
        EXPECT_EQ(run.errors, "");
        EXPECT_EQ(run.exit_status, c.exit_status);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Catalogue, MessagesInEachSetup,
    testing::Values(message_case{"written", {"in.raw", "out.raw"}, written(KEPT_COUNT), 0},
                    message_case{"not_opened", {"missing.raw", "out.raw"}, not_opened("missing.raw"), 1},
                    message_case{"not_opened_cyrillic_name", {"нет такого.raw", "out.raw"},
                                 not_opened("нет такого.raw"), 1},
                    message_case{"not_written", {"in.raw", "/dev/full"}, not_written("/dev/full"), 1},
                    message_case{"usage", {"in.raw"}, USAGE, 1},
                    message_case{"ofs_to", {"in.raw", "out.raw", "obn.raw", "129", "0"}, "ofs_to 0-128", 1},
                    message_case{"ofs_after", {"in.raw", "out.raw", "obn.raw", "0", "129"}, "ofs_after 0-128", 1},
                    message_case{"long_ofs_after",
                                 {"--long-window", "in.raw", "out.raw", "obn.raw", "0", "16385"}, "ofs_after 0-16384", 1}),
    [](const testing::TestParamInfo<message_case>& info) { return std::string(info.param.label); });

// The Russian texts in CP866, spelled out byte by byte.
TEST(RussianSetup, WritesCp866) {
    EXPECT_EQ(redirected(russian_setup, written(0)), "\n\xA7\xA0\xAF\xA8\xE1\xA0\xAD\xAE 0\n");
    temp_dir dir;
    tool_run run = run_exe(dir.path, {"missing.raw", "out.raw"}, russian_setup);
    EXPECT_EQ(run.output, "\n\xAD\xA5 \xAE\xE2\xAA\xE0\xEB\xE2 missing.raw\n");
}

// ---------------------------------------------------------------- standard output as a file of the run

// Runs the exe with standard output appended to `stdout_name` in the
// directory, and standard error to a file of its own.
tool_run run_with_output_file(const std::string& directory, const std::vector<std::string>& arguments,
                              const std::string& stdout_name, windows_setup setup) {
    temp_dir capture;
    pid_t child = fork();
    if (child == 0) {
        setsid();
        int in_fd = open("/dev/null", O_RDONLY);
        int out_fd = open((directory + "/" + stdout_name).c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
        int err_fd = open(capture.file("errors").c_str(), O_WRONLY | O_CREAT, 0644);
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        if (chdir(directory.c_str()) != 0) _exit(126);
        std::string locale = locale_of(setup);
        setenv("LC_ALL", locale.c_str() + 7, 1);
        alarm(RUN_TIME_LIMIT);
        exec_tool_with(arguments);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return {"", read_file(capture.file("errors")), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

struct stdout_case {
    const char* label;
    std::vector<std::string> arguments;
    std::string stdout_name;
    std::map<std::string, std::string> after;  // files and their bytes after the run
};

void PrintTo(const stdout_case& c, std::ostream* out) { *out << c.label; }

struct StandardOutputIsAFileOfTheRun : WindowsNames, testing::WithParamInterface<stdout_case> {};

// Messages then go to standard error, so they never land in the data.
TEST_P(StandardOutputIsAFileOfTheRun, MessagesGoToStandardError) {
    const stdout_case& c = GetParam();
    for (windows_setup setup : {english_setup, russian_setup}) {
        SCOPED_TRACE(locale_of(setup));
        tool_run run = run_with_output_file(dir.path, c.arguments, c.stdout_name, setup);
        EXPECT_EQ(run.errors, redirected(setup, written(KEPT_COUNT)));
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(contents(dir.path), c.after);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, StandardOutputIsAFileOfTheRun,
    testing::Values(stdout_case{"output", {"in.raw", "out.raw"}, "out.raw", {{"in.raw", INPUT}, {"out.raw", KEPT}}},
                    stdout_case{"output_in_capitals", {"in.raw", "OUT.RAW"}, "out.raw",
                                {{"in.raw", INPUT}, {"out.raw", KEPT}}},
                    stdout_case{"markers", {"in.raw", "out.raw", "obn.raw"}, "obn.raw",
                                {{"in.raw", INPUT}, {"out.raw", KEPT}, {"obn.raw", MARKERS}}},
                    stdout_case{"input", {"in.raw", "out.raw"}, "in.raw", {{"in.raw", INPUT}, {"out.raw", KEPT}}}),
    [](const testing::TestParamInfo<stdout_case>& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- pipes

// A FIFO is a pipe to Windows: read to its end, however long.
TEST(Pipes, FifoIsReadToItsEnd) {
    temp_dir dir;
    std::string bytes = random_recording();
    std::string kept;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
        if (bytes[i] & 1) kept += bytes.substr(i, 4);
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    pid_t writer = fork();
    if (writer == 0) {
        alarm(RUN_TIME_LIMIT);
        int fd = open(dir.file("fifo").c_str(), O_WRONLY);
        for (size_t done = 0; fd >= 0 && done < bytes.size();) {
            ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
            if (wrote <= 0) _exit(1);
            done += static_cast<size_t>(wrote);
        }
        _exit(0);
    }
    tool_run run = run_exe(dir.path, {"fifo", "out.raw"});
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(run.output, written(static_cast<long long>(kept.size() / 4)));
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(read_file(dir.file("out.raw")) == kept);
}

}  // namespace
