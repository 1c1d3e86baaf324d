// The run from the command line to the last message, driven through the
// built binary with no controlling terminal: modes, the order in which files
// are opened, what each failure leaves behind, offsets, paths in messages,
// unusual inputs and outputs, and the terminal encoding of the messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e_support.h"

namespace {

// Three of these five frames have the keep bit; one has only the event bit.
const std::string INPUT = frame_bytes({0xFFFF0001, 0x00000010, 0x12340003, 0x00010011, 0x7FFF0000});
// The frames of INPUT whose lowest bit is set, in input order. The two without it, 0x00000010 and
// 0x7FFF0000, are dropped.
const std::string KEPT = frame_bytes({0xFFFF0001, 0x12340003, 0x00010011});
// The number that the "записано" message reports for INPUT, one for each frame in KEPT.
constexpr long long KEPT_COUNT = 3;

// The whole output of a run refused for ofs_to. Clashes also uses it as the sign that the expected
// message names no path.
const std::string OFS_TO_RANGE = "ofs_to 0-128";
// The whole output of a run refused for ofs_after, which is reported only when ofs_to passed.
const std::string OFS_AFTER_RANGE = "ofs_after 0-128";

// A run ends with status 0 after "записано", 1 after any failure, and
// shows nothing on standard error.
void expect_success(const tool_run& run) {
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.errors, "");
}

// Same as expect_success but with status 1. Each caller checks the message itself against
// run.output.
void expect_failure(const tool_run& run) {
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.errors, "");
}

// Sorts a copy, so the expected list is in ascending order before it is compared with
// directory_names.
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// A temporary directory holding the input in.raw.
struct RunSequence : testing::Test {
    temp_dir dir;
    // Each test starts from the same five-frame INPUT. Inputs overwrites it before its own run.
    void SetUp() override { write_file(dir.file("in.raw"), INPUT); }
    // The directory is passed as dir.path, and the relative names in the arguments, such as
    // "in.raw", are the files of this fixture.
    tool_run run(const std::vector<std::string>& arguments) { return run_tool(dir.path, arguments); }
    // Every file the run created is empty and the input is untouched.
    void expect_created_empty(const std::vector<std::string>& created) {
        // Streaming the name into the assertion shows which created file was not empty.
        for (const std::string& name : created) EXPECT_EQ(read_file(dir.file(name)), "") << name;
        EXPECT_EQ(read_file(dir.file("in.raw")), INPUT);
    }
};

// ---------------------------------------------------------------- failures

struct failure_case {
    // Printed as the parameter and used as the generated test name, so it must be unique in its
    // suite and made only of letters, digits and underscores.
    const char* label;
    std::vector<std::string> arguments;
    // The entire standard output expected from the run, not a part of it.
    std::string output;
};

// gtest prints a parameter through this overload, so a failure report shows the label instead of a
// byte dump of the struct.
void PrintTo(const failure_case& c, std::ostream* out) { *out << c.label; }

struct Failures : RunSequence, testing::WithParamInterface<failure_case> {};

// A refused run leaves the folder as it found it: an output created before
// the refusal (FILE_OUT, when FILE_OBN cannot be created) is removed again.
TEST_P(Failures, ShowOneMessageAndLeaveNoFileBehind) {
    const failure_case& c = GetParam();
    tool_run result = run(c.arguments);
    expect_failure(result);
    EXPECT_EQ(result.output, c.output);
    // Only in.raw remains, so no output, marker or statistics file is left, whichever check
    // refused the run.
    EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{"in.raw"});
    EXPECT_EQ(read_file(dir.file("in.raw")), INPUT);
}

// Two, three and five arguments are accepted. A missing input is reported ahead of offsets 999,
// while bad offsets are reported ahead of an output or marker path in a missing folder. So the
// input is opened first, then the offsets are checked, then the outputs are opened, and ofs_to is
// checked before ofs_after.
INSTANTIATE_TEST_SUITE_P(
    FailureTable, Failures,
    testing::Values(
        failure_case{"no_arguments", {}, USAGE},
        failure_case{"one_argument", {"in.raw"}, USAGE},
        failure_case{"four_arguments", {"in.raw", "out.raw", "obn.raw", "1"}, USAGE},
        failure_case{"six_arguments", {"in.raw", "out.raw", "obn.raw", "1", "2", "3"}, USAGE},
        failure_case{"seven_arguments", {"in.raw", "out.raw", "obn.raw", "1", "2", "3", "4"}, USAGE},
        failure_case{"missing_input_filter", {"missing.raw", "out.raw"}, not_opened("missing.raw")},
        failure_case{"missing_input_marker", {"missing.raw", "out.raw", "obn.raw"}, not_opened("missing.raw")},
        failure_case{"missing_input_before_offsets", {"missing.raw", "out.raw", "obn.raw", "999", "999"},
                     not_opened("missing.raw")},
        failure_case{"input_is_a_directory", {".", "out.raw"}, not_opened(".")},
        failure_case{"input_is_the_root_directory", {"/", "out.raw", "obn.raw"}, not_opened("/")},
        failure_case{"output_cannot_be_created", {"in.raw", "nodir/out.raw"}, not_opened("nodir/out.raw")},
        failure_case{"output_cannot_be_created_marker", {"in.raw", "nodir/out.raw", "obn.raw"},
                     not_opened("nodir/out.raw")},
        failure_case{"output_is_a_directory", {"in.raw", ".", "obn.raw", "1", "1"}, not_opened(".")},
        failure_case{"markers_cannot_be_created", {"in.raw", "out.raw", "nodir/obn.raw"},
                     not_opened("nodir/obn.raw")},
        failure_case{"offsets_before_markers", {"in.raw", "out.raw", "nodir/obn.raw", "999", "0"}, OFS_TO_RANGE},
        failure_case{"offsets_before_output", {"in.raw", "nodir/out.raw", "obn.raw", "0", "abc"}, OFS_AFTER_RANGE},
        failure_case{"ofs_to_129", {"in.raw", "out.raw", "obn.raw", "129", "0"}, OFS_TO_RANGE},
        failure_case{"ofs_after_129", {"in.raw", "out.raw", "obn.raw", "0", "129"}, OFS_AFTER_RANGE},
        failure_case{"both_offsets_out_of_range", {"in.raw", "out.raw", "obn.raw", "129", "-1"}, OFS_TO_RANGE}),
    [](const testing::TestParamInfo<failure_case>& info) { return std::string(info.param.label); });

// The outputs of an earlier run survive any run that is refused: nothing is
// truncated before every check has passed.
struct refused_case {
    const char* label;
    std::vector<std::string> arguments;
    std::string output;
};

void PrintTo(const refused_case& c, std::ostream* out) { *out << c.label; }

struct RefusedRuns : RunSequence, testing::WithParamInterface<refused_case> {};

TEST_P(RefusedRuns, LeaveTheOutputsOfAnEarlierRunAsTheyWere) {
    const refused_case& c = GetParam();
    // These contents differ from anything a run writes, so a truncation or rewrite of either file
    // shows up as a mismatch.
    const std::string old_kept = "kept frames of an earlier run";
    const std::string old_marks = "marker frames of an earlier run";
    write_file(dir.file("kept.raw"), old_kept);
    write_file(dir.file("marks.raw"), old_marks);
    tool_run result = run(c.arguments);
    expect_failure(result);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(read_file(dir.file("kept.raw")), old_kept);
    EXPECT_EQ(read_file(dir.file("marks.raw")), old_marks);
    EXPECT_EQ(read_file(dir.file("in.raw")), INPUT);
    // No statistics file appears either, even in the cases that pass two offsets.
    EXPECT_FALSE(file_exists(dir.file("stat.txt")));
}

// In markers_over_kept, kept.raw is named as both outputs and still holds its earlier bytes
// afterwards, so the clash is found before kept.raw is opened for writing.
INSTANTIATE_TEST_SUITE_P(
    StaleOutputs, RefusedRuns,
    testing::Values(
        refused_case{"ofs_after_129", {"in.raw", "kept.raw", "marks.raw", "1", "129"}, OFS_AFTER_RANGE},
        refused_case{"ofs_to_not_a_number", {"in.raw", "kept.raw", "marks.raw", "1e2", "1"}, OFS_TO_RANGE},
        refused_case{"markers_over_kept", {"in.raw", "kept.raw", "kept.raw"}, not_opened("kept.raw")},
        refused_case{"markers_over_kept_statistics", {"in.raw", "kept.raw", "./kept.raw", "1", "1"},
                     not_opened("./kept.raw")},
        refused_case{"markers_in_missing_folder", {"in.raw", "kept.raw", "nodir/marks.raw"},
                     not_opened("nodir/marks.raw")},
        refused_case{"markers_over_input", {"in.raw", "kept.raw", "in.raw"}, not_opened("in.raw")},
        refused_case{"kept_over_input", {"in.raw", "in.raw", "marks.raw"}, not_opened("in.raw")},
        refused_case{"missing_input", {"missing.raw", "kept.raw", "marks.raw"}, not_opened("missing.raw")},
        refused_case{"wrong_argument_count", {"in.raw", "kept.raw", "marks.raw", "1"}, USAGE}),
    [](const testing::TestParamInfo<refused_case>& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- offsets

struct offset_case {
    const char* label;
    std::string ofs_to, ofs_after;
    std::string rejection;  // the range message, or "" when the run goes on
    int window;             // ofs_to + ofs_after as read, when accepted
};

void PrintTo(const offset_case& c, std::ostream* out) { *out << c.label; }

struct Offsets : RunSequence, testing::WithParamInterface<offset_case> {};

// The window the run used shows in stat.pcm: one frame per position.
TEST_P(Offsets, AreReadAsDecimalAndCheckedAgainstTheirRange) {
    const offset_case& c = GetParam();
    // The offsets go in as arguments four and five, after the marker path obn.raw, in the string
    // form of each case.
    tool_run result = run({"in.raw", "out.raw", "obn.raw", c.ofs_to, c.ofs_after});
    if (!c.rejection.empty()) {
        expect_failure(result);
        EXPECT_EQ(result.output, c.rejection);
        // Rejected offsets leave nothing behind, even though out.raw and obn.raw would be valid
        // names here.
        EXPECT_EQ(directory_names(dir.path), sorted({"in.raw"}));
        return;
    }
    expect_success(result);
    // The kept frames do not depend on the offsets: every accepted window keeps the same three
    // frames.
    EXPECT_EQ(result.output, written(KEPT_COUNT));
    EXPECT_EQ(read_file(dir.file("out.raw")), KEPT);
    EXPECT_TRUE(file_exists(dir.file("stat.txt")));
    // Each position takes four bytes. For "+7" and "3" the window is 10, so stat.pcm holds 40
    // bytes.
    EXPECT_EQ(read_file(dir.file("stat.pcm")).size(), static_cast<size_t>(c.window) * 4);
}

// Accepted input is leading white space of any kind, one sign, digits with leading zeros read as
// decimal, and trailing white space; anything else after the digits is rejected. Values are
// compared with 0..128 as written, without wrapping: 4294967301 is 2^32 + 5 and 4294967296 is
// 2^32, and both would land in range if cut to 32 bits. "-0" is read as 0.
INSTANTIATE_TEST_SUITE_P(
    OffsetReading, Offsets,
    testing::Values(
        offset_case{"zero_and_zero", "0", "0", "", 0},
        offset_case{"zero_and_limit", "0", "128", "", 128},
        offset_case{"limit_and_limit", "128", "128", "", 256},
        offset_case{"plus_sign", "+7", "3", "", 10},
        offset_case{"every_white_space", "\t\n\v\f\r 9", "-0", "", 9},
        offset_case{"white_space_after", " 7 ", "5\t\n", "", 12},
        offset_case{"leading_zeros", "007", "+0", "", 7},
        offset_case{"leading_zero_is_decimal", "010", "0", "", 10},
        offset_case{"trailing_letters", " 12x", "5", OFS_TO_RANGE, 0},
        offset_case{"no_digits", "abc", "abc", OFS_TO_RANGE, 0},
        offset_case{"after_no_digits", "3", "xyz", OFS_AFTER_RANGE, 0},
        offset_case{"empty", "", "1", OFS_TO_RANGE, 0},
        offset_case{"white_space_only", "1", " ", OFS_AFTER_RANGE, 0},
        offset_case{"sign_only", "+", "1", OFS_TO_RANGE, 0},
        offset_case{"exponent", "1e2", "1", OFS_TO_RANGE, 0},
        offset_case{"fraction", "20.5", "1", OFS_TO_RANGE, 0},
        offset_case{"hexadecimal", "0x10", "1", OFS_TO_RANGE, 0},
        offset_case{"digits_end_at_space", "12 34", "1", OFS_TO_RANGE, 0},
        offset_case{"sign_then_sign", "+-5", "2", OFS_TO_RANGE, 0},
        offset_case{"minus_one", "-1", "0", OFS_TO_RANGE, 0},
        offset_case{"space_minus_five", " -5", "0", OFS_TO_RANGE, 0},
        offset_case{"after_minus_one", "0", "-1", OFS_AFTER_RANGE, 0},
        offset_case{"after_129", "128", "129", OFS_AFTER_RANGE, 0},
        offset_case{"to_checked_first", "200", "300", OFS_TO_RANGE, 0},
        offset_case{"to_past_int32", "2147483648", "0", OFS_TO_RANGE, 0},
        offset_case{"to_wraps_to_5_in_32_bits", "4294967301", "0", OFS_TO_RANGE, 0},
        offset_case{"to_wraps_to_0_in_32_bits", "4294967296", "0", OFS_TO_RANGE, 0},
        offset_case{"negative_wraps_to_1_in_32_bits", "-4294967295", "0", OFS_TO_RANGE, 0},
        offset_case{"to_wraps_to_5_in_64_bits", "18446744073709551621", "0", OFS_TO_RANGE, 0},
        offset_case{"after_wraps_to_5_in_32_bits", "0", "4294967301", OFS_AFTER_RANGE, 0},
        offset_case{"after_wraps_to_0_in_32_bits", "1", "4294967296", OFS_AFTER_RANGE, 0}),
    [](const testing::TestParamInfo<offset_case>& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- inputs

struct input_case {
    const char* label;
    std::string input;
    std::string kept;
    // Number of frames in kept, which is also the number "записано" must report.
    long long count;
};

void PrintTo(const input_case& c, std::ostream* out) { *out << c.label; }

struct Inputs : RunSequence, testing::WithParamInterface<input_case> {};

TEST_P(Inputs, KeepFlaggedWholeFramesInOrder) {
    const input_case& c = GetParam();
    // Replaces the SetUp input with this case's bytes before the run.
    write_file(dir.file("in.raw"), c.input);
    // Two arguments run the plain filter, with no marker file and no statistics.
    tool_run result = run({"in.raw", "out.raw"});
    expect_success(result);
    EXPECT_EQ(result.output, written(c.count));
    EXPECT_EQ(read_file(dir.file("out.raw")), c.kept);
    EXPECT_EQ(read_file(dir.file("in.raw")), c.input);
}

// Frames are four bytes, and the lowest bit of the first byte decides. In ten_bytes, 01 00 FF FF
// is kept, 10 00 00 00 is dropped, and the last two bytes, short of a frame, are ignored. Inputs
// of fewer than four bytes give no frame at all.
INSTANTIATE_TEST_SUITE_P(
    FrameStreams, Inputs,
    testing::Values(
        input_case{"empty", "", "", 0},
        input_case{"one_byte", std::string("\x01", 1), "", 0},
        input_case{"two_bytes", std::string("\x01\x00", 2), "", 0},
        input_case{"three_bytes", std::string("\x01\x00\xFF", 3), "", 0},
        input_case{"ten_bytes", std::string("\x01\x00\xFF\xFF\x10\x00\x00\x00\x01\x00", 10),
                   std::string("\x01\x00\xFF\xFF", 4), 1},
        input_case{"all_kept", frame_bytes({1, 3, 0xFFFFFFFF, 0x80000001}), frame_bytes({1, 3, 0xFFFFFFFF, 0x80000001}),
                   4},
        input_case{"none_kept", frame_bytes({0x10, 0, 0xFFFFFFFE, 0x00010000}), "", 0},
        input_case{"event_without_keep_dropped", frame_bytes({0x11, 0x10, 0x13, 0xFFF0}), frame_bytes({0x11, 0x13}),
                   2},
        input_case{"mixed_with_tail", INPUT + "\x01\x01\x01", KEPT, KEPT_COUNT}),
    [](const testing::TestParamInfo<input_case>& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- paths in messages

TEST_F(RunSequence, PercentSignsInPathsAreShownLiterally) {
    // Each literal is copied into a std::string so that "nodir/" + path can build the marker path.
    // The missing folder makes the marker open fail after the input and output have opened.
    for (const std::string path : {"in%d.raw", "100%s%n%x%%.raw", "%"}) {
        tool_run result = run({path, "out.raw"});
        expect_failure(result);
        // Conversions such as %n, %s or a lone % must come out byte for byte, as text and not as a
        // format.
        EXPECT_EQ(result.output, not_opened(path));
        tool_run obn = run({"in.raw", "out.raw", "nodir/" + path});
        expect_failure(obn);
        EXPECT_EQ(obn.output, not_opened("nodir/" + path));
    }
}

TEST_F(RunSequence, PathBytesAreShownAsGiven) {
    // Cyrillic text and bytes that are not valid UTF-8 both appear unchanged in the message.
    for (const std::string& path : {std::string("запись.raw"), std::string("\xFF\xFE\x80.raw")}) {
        tool_run result = run({path, "out.raw"});
        expect_failure(result);
        EXPECT_EQ(result.output, not_opened(path));
    }
}

// "\nне открыт " is 11 characters; the message keeps its first 1024.
struct long_path_case {
    const char* label;
    std::string character;  // one character of the path, in UTF-8
    size_t characters;      // the path's length in characters
};

void PrintTo(const long_path_case& c, std::ostream* out) { *out << c.label; }

struct LongPaths : RunSequence, testing::WithParamInterface<long_path_case> {};

TEST_P(LongPaths, MessageKeepsItsFirst1024Characters) {
    const long_path_case& c = GetParam();
    std::string path;
    // The path repeats c.character c.characters times, so its byte length is c.characters times
    // that character's UTF-8 length.
    for (size_t i = 0; i < c.characters; i++) path += c.character;
    std::string prefix = "\nне открыт ";
    std::string expected = prefix;
    // 1024 minus the 11 characters of the prefix leaves 1013 path characters, so a 2000-character
    // path is cut to 1013.
    size_t path_characters_shown = std::min<size_t>(c.characters, 1024 - 11);
    for (size_t i = 0; i < path_characters_shown; i++) expected += c.character;
    // The closing line feed needs a 12th character besides the path. At 1012 the message is 11 +
    // 1012 + 1 = 1024 and keeps it. At 1013 the prefix and path alone fill 1024, and the line feed
    // is lost.
    if (c.characters + 12 <= 1024) expected += "\n";
    // The expected output is the same under both locales, so the limit counts characters even
    // under C. A path of 2000 "ж" keeps 1013 two-byte characters, which is 2026 bytes, not 1013
    // bytes.
    for (const char* locale : {"LC_ALL=C", "LC_ALL=C.UTF-8"}) {
        SCOPED_TRACE(locale);
        // Standard input is /dev/null, and the last argument lists the environment entries for
        // this run.
        tool_run result = run_tool(dir.path, {path, "out.raw"}, "/dev/null", {locale});
        expect_failure(result);
        EXPECT_EQ(result.output, expected);
        // The input fails before out.raw would be created, in either locale.
        EXPECT_FALSE(file_exists(dir.file("out.raw")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    MessageLimit, LongPaths,
    testing::Values(long_path_case{"ascii_2000", "p", 2000},
                    long_path_case{"cyrillic_2000", "ж", 2000},
                    long_path_case{"three_byte_2000", "€", 2000},
                    long_path_case{"fits_with_line_feed", "p", 1012},
                    long_path_case{"line_feed_lost", "ж", 1013}),
    [](const testing::TestParamInfo<long_path_case>& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- encoding

TEST_F(RunSequence, MessagesAreUtf8WhenTheLocaleCannotShowCyrillic) {
    // Each list is one environment. Both the count message and the failure message must be the
    // same UTF-8 text in all of them, whether the locale is C, POSIX, unknown or UTF-8.
    for (const std::vector<std::string>& environment :
         {std::vector<std::string>{"LC_ALL=C"}, std::vector<std::string>{"LC_ALL=POSIX"},
          std::vector<std::string>{"LC_ALL", "LC_CTYPE", "LANG"},
          std::vector<std::string>{"LC_ALL", "LC_CTYPE=C", "LANG=C"},
          std::vector<std::string>{"LC_ALL=xx_XX.NO-SUCH-CODESET"},
          std::vector<std::string>{"LC_ALL=C.UTF-8"}}) {
        // The first entry is enough to tell the environments apart in a failure report.
        SCOPED_TRACE(environment.front());
        tool_run done = run_tool(dir.path, {"in.raw", "out.raw"}, "/dev/null", environment);
        expect_success(done);
        EXPECT_EQ(done.output, written(KEPT_COUNT));
        tool_run failed = run_tool(dir.path, {"missing.raw", "out2.raw"}, "/dev/null", environment);
        expect_failure(failed);
        EXPECT_EQ(failed.output, not_opened("missing.raw"));
    }
}

// ---------------------------------------------------------------- outputs

struct full_device_case {
    const char* label;
    std::vector<std::string> arguments;
    std::vector<std::string> created;  // left empty
    bool out_written;                  // out.raw holds the kept frames
};

void PrintTo(const full_device_case& c, std::ostream* out) { *out << c.label; }

struct FullDevice : RunSequence, testing::WithParamInterface<full_device_case> {};

TEST_P(FullDevice, WriteErrorIsReportedInsteadOfTheCount) {
    const full_device_case& c = GetParam();
    // /dev/full opens normally but fails every write for lack of space.
    tool_run result = run(c.arguments);
    expect_failure(result);
    EXPECT_EQ(result.output, not_written("/dev/full"));
    // A failed write ends the run without the count message.
    EXPECT_EQ(result.output.find("записано"), std::string::npos);
    std::vector<std::string> expected = c.created;
    expected.push_back("in.raw");
    // When the failure comes from the marker file, out.raw already holds the kept frames and must
    // stay.
    if (c.out_written) expected.push_back("out.raw");
    // Only in.raw, the files named in created, and out.raw where it was written may exist, so no
    // statistics file is left behind.
    EXPECT_EQ(directory_names(dir.path), sorted(expected));
    expect_created_empty(c.created);
    if (c.out_written) {
        EXPECT_EQ(read_file(dir.file("out.raw")), KEPT);
    }
}

// With /dev/full as FILE_OUT, obn.raw is still created but stays empty, even with offsets 1 1.
// With /dev/full as the marker file, out.raw holds every kept frame, so the kept frames are
// written before the markers fail.
INSTANTIATE_TEST_SUITE_P(
    WriteErrors, FullDevice,
    testing::Values(full_device_case{"filter", {"in.raw", "/dev/full"}, {}, false},
                    full_device_case{"marker", {"in.raw", "/dev/full", "obn.raw"}, {"obn.raw"}, false},
                    full_device_case{"statistics", {"in.raw", "/dev/full", "obn.raw", "1", "1"}, {"obn.raw"}, false},
                    full_device_case{"markers_to_full", {"in.raw", "out.raw", "/dev/full"}, {}, true}),
    [](const testing::TestParamInfo<full_device_case>& info) { return std::string(info.param.label); });

TEST_F(RunSequence, DevNullServesAsBothOutputsAndAsInput) {
    // /dev/null as both outputs is not refused as a clash, although both arguments name the same
    // file.
    tool_run marker = run({"in.raw", "/dev/null", "/dev/null"});
    expect_success(marker);
    EXPECT_EQ(marker.output, written(KEPT_COUNT));
    tool_run statistics = run({"in.raw", "/dev/null", "/dev/null", "2", "2"});
    expect_success(statistics);
    EXPECT_EQ(statistics.output, written(KEPT_COUNT));
    // Offsets 2 and 2 give a window of 4 positions at 4 bytes each, which is 16 bytes.
    EXPECT_EQ(read_file(dir.file("stat.pcm")).size(), 16u);
    // An input with no bytes still succeeds and reports zero frames, and out.raw is created empty.
    tool_run empty = run({"/dev/null", "out.raw"});
    expect_success(empty);
    EXPECT_EQ(empty.output, written(0));
    EXPECT_EQ(read_file(dir.file("out.raw")), "");
}

// ---------------------------------------------------------------- clashes

struct clash_case {
    const char* label;
    std::vector<std::string> arguments;
    // The path exactly as the message shows it, or OFS_TO_RANGE when the offsets are refused
    // first.
    std::string refused;  // the output named in the message
};

void PrintTo(const clash_case& c, std::ostream* out) { *out << c.label; }

// in.raw with a hard link hard.raw and a symbolic link soft.raw to it, and a
// symbolic link outlink.raw to out.raw, which the run itself creates.
struct Clashes : RunSequence, testing::WithParamInterface<clash_case> {
    // RunSequence::SetUp must run first so that in.raw exists before links are made to it.
    void SetUp() override {
        RunSequence::SetUp();
        // hard.raw shares in.raw's file, so a write through hard.raw would change in.raw. The test
        // checks both.
        ASSERT_EQ(link(dir.file("in.raw").c_str(), dir.file("hard.raw").c_str()), 0);
        ASSERT_EQ(symlink("in.raw", dir.file("soft.raw").c_str()), 0);
        // outlink.raw dangles until out.raw exists, so this clash can only appear after the run
        // has created out.raw.
        ASSERT_EQ(symlink("out.raw", dir.file("outlink.raw").c_str()), 0);
    }
};

TEST_P(Clashes, OutputOverAFileOfTheRunIsRefusedAndTheInputKeepsItsBytes) {
    clash_case c = GetParam();
    // "DIR/" marks a path to be made absolute with the temporary directory, which is known only at
    // run time, both in the arguments and in the expected path.
    for (std::string& argument : c.arguments)
        if (argument.starts_with("DIR/")) argument = dir.file(argument.substr(4));
    if (c.refused.starts_with("DIR/")) c.refused = dir.file(c.refused.substr(4));
    tool_run result = run(c.arguments);
    expect_failure(result);
    // Offset cases expect the range message. Every other case expects not_opened with the path as
    // typed, not as resolved.
    EXPECT_EQ(result.output, c.refused == OFS_TO_RANGE ? c.refused : not_opened(c.refused));
    // FILE_OUT, when it was created before FILE_OBN clashed, is removed
    // again: the folder is as it was.
    EXPECT_EQ(directory_names(dir.path), sorted({"in.raw", "hard.raw", "soft.raw", "outlink.raw"}));
    // in.raw keeps its bytes even when the refused output reached it through another name.
    EXPECT_EQ(read_file(dir.file("in.raw")), INPUT);
    EXPECT_EQ(read_file(dir.file("hard.raw")), INPUT);
}

// Clashes are detected by file, not by name alone: other spellings, absolute paths, hard links and
// symbolic links all count. FILE_OUT is checked against the input, and FILE_OBN against both. A
// bad offset is still reported ahead of any clash.
INSTANTIATE_TEST_SUITE_P(
    RefusedOutputs, Clashes,
    testing::Values(
        clash_case{"out_same_name", {"in.raw", "in.raw"}, "in.raw"},
        clash_case{"out_other_spelling", {"in.raw", "./in.raw"}, "./in.raw"},
        clash_case{"out_absolute_path", {"in.raw", "DIR/in.raw"}, "DIR/in.raw"},
        clash_case{"out_hard_link", {"in.raw", "hard.raw"}, "hard.raw"},
        clash_case{"out_symbolic_link", {"in.raw", "soft.raw"}, "soft.raw"},
        clash_case{"in_through_symbolic_link", {"soft.raw", "in.raw"}, "in.raw"},
        clash_case{"out_hard_link_marker", {"in.raw", "hard.raw", "obn.raw"}, "hard.raw"},
        clash_case{"offsets_before_out", {"in.raw", "soft.raw", "obn.raw", "999", "0"}, OFS_TO_RANGE},
        clash_case{"obn_is_out_other_spelling", {"in.raw", "out.raw", "./out.raw"}, "./out.raw"},
        clash_case{"obn_is_out_symbolic_link", {"in.raw", "out.raw", "outlink.raw"}, "outlink.raw"},
        clash_case{"obn_is_in", {"in.raw", "out.raw", "in.raw"}, "in.raw"},
        clash_case{"obn_is_in_hard_link", {"in.raw", "out.raw", "hard.raw", "1", "1"}, "hard.raw"},
        clash_case{"offsets_before_obn", {"in.raw", "out.raw", "soft.raw", "999", "0"}, OFS_TO_RANGE}),
    [](const testing::TestParamInfo<clash_case>& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------- inputs without a length

// Frames of every kind, more than fit the first buffer of a stream.
std::string stream_input(size_t frames, std::string* kept) {
    // Builds every frame and its flagged subset together, so the expected output always matches
    // the input it came from.
    std::vector<unsigned> all(frames);
    std::vector<unsigned> flagged;
    for (size_t i = 0; i < frames; i++) {
        // The multiplier is odd, and cutting to 32 bits keeps the lowest bit, so all[i] is odd
        // exactly when i is odd. Half the frames are kept; with 5 frames, those at positions 1 and
        // 3.
        all[i] = static_cast<unsigned>(i * 2654435761u);
        if (all[i] & 1) flagged.push_back(all[i]);
    }
    *kept = frame_bytes(flagged);
    // The flagged frames go to *kept, so the caller must pass a valid pointer. Only the full
    // stream is returned.
    return frame_bytes(all);
}

struct Streams : RunSequence {
    std::string fifo;
    void SetUp() override {
        RunSequence::SetUp();
        // The FIFO sits in the run's directory, so the tool can be given the relative name "fifo".
        fifo = dir.file("fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    }
};

TEST_F(Streams, FifoIsReadToItsEnd) {
    // 3 << 20 is 3145728 frames, or 12 MiB. Every round adds a 3-byte tail that the run must drop,
    // and every round overwrites out.raw.
    for (size_t frames : {size_t{0}, size_t{5}, size_t{3} << 20}) {
        SCOPED_TRACE(frames);
        std::string kept;
        std::string bytes = stream_input(frames, &kept) + "\x01\x02\x03";
        // The writer is started before the run because opening a FIFO blocks until it has both a
        // reader and a writer; the tool's open completes the pair.
        pid_t writer = feed_fifo(fifo, bytes);
        tool_run result = run({"fifo", "out.raw"});
        // The writer is collected only after the tool has read to the end of the stream.
        reap(writer);
        expect_success(result);
        // kept.size() / 4 is the number of kept frames: with 5 frames, that is 2.
        EXPECT_EQ(result.output, written(static_cast<long long>(kept.size() / 4)));
        // EXPECT_TRUE on == keeps gtest from printing megabytes of both strings on a mismatch.
        EXPECT_TRUE(read_file(dir.file("out.raw")) == kept);
    }
}

TEST_F(Streams, StandardInputAsFileIn) {
    // Standard input from a pipe.
    std::string kept;
    // 5 << 20 frames, or 20 MiB, is more than the largest FIFO round.
    std::string bytes = stream_input(size_t{5} << 20, &kept);
    pid_t writer = feed_fifo(fifo, bytes);
    // The input is named /dev/stdin, with standard input connected to the FIFO. The three-argument
    // form also writes obn.raw.
    tool_run piped = run_tool(dir.path, {"/dev/stdin", "out.raw", "obn.raw"}, fifo);
    reap(writer);
    expect_success(piped);
    EXPECT_EQ(piped.output, written(static_cast<long long>(kept.size() / 4)));
    EXPECT_TRUE(read_file(dir.file("out.raw")) == kept);
    // Standard input from a regular file.
    tool_run from_file = run_tool(dir.path, {"/dev/stdin", "out.raw"}, dir.file("in.raw"));
    expect_success(from_file);
    EXPECT_EQ(from_file.output, written(KEPT_COUNT));
    EXPECT_EQ(read_file(dir.file("out.raw")), KEPT);
}

}  // namespace
