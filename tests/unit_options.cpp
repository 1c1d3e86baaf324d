// The options before the positional arguments, and the modes that can use
// them.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/options.h"
#include "console/messages.h"

namespace {

// What parse reports: the first refusal met, the word that refusal names, the mode found and the
// options read; mode stays no_mode whenever read_options refuses or mode_of finds none.
struct parsed {
    const char* refusal;  // read_options, then check_options_for_mode
    // The word named by the refusal, copied into a string, so a word never set compares equal to
    // "".
    std::string word;
    run_mode mode;
    run_options options;
};

// Feeds the options code an argument list as main would get it, then runs the steps in order and
// stops at the first that refuses: read_options, mode_of only if nothing was refused, and
// check_options_for_mode only if a mode was found.
parsed parse(std::vector<const char*> words) {
    // With the program name at argv[0], a case's first word is argv[1]; for example, {"in", "out"}
    // expects first_argument 1.
    words.insert(words.begin(), "kordanix");
    std::vector<char*> argv;
    for (const char* word : words) argv.push_back(const_cast<char*>(word));
    // argc is taken before the null is pushed, so it counts the program name and the words but not
    // the null that ends argv.
    int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);
    // Starting state: no refusal, no word, no_mode and value-initialized options, so a step that
    // is skipped leaves these as they are.
    parsed result{nullptr, "", no_mode, {}};
    const char* word = nullptr;
    result.refusal = read_options(argc, argv.data(), &result.options, &word);
    if (result.refusal == nullptr) {
        // mode_of also gets argc, so the number of positional words can decide the mode:
        // {"--summary", "s", "in"} finds no mode, which skips the check and leaves the refusal
        // null.
        result.mode = mode_of(result.options, argc);
        if (result.mode != no_mode)
            result.refusal = check_options_for_mode(result.options, result.mode, argc, argv.data(), &word);
    }
    // Only a word that one of the calls set is copied.
    if (word != nullptr) result.word = word;
    return result;
}

// Each case is the words after the program name and the expected refusal and word. When the mode
// is not no_mode, the case also gives the mode and the argv index of the first positional
// argument; {"--", "--in", "out"} expects 2 because "--" at argv[1] ends the options.
TEST(Options, ReadAndChecked) {
    struct Case {
        std::vector<const char*> words;
        const char* refusal;
        const char* word;
        run_mode mode;  // checked unless no_mode
        int first_argument;
    } cases[] = {
        {{"in", "out"}, nullptr, "", filter_mode, 1},
        {{"-in", "out"}, nullptr, "", filter_mode, 1},
        {{"--", "--in", "out"}, nullptr, "", filter_mode, 2},
        {{"--summary", "s.json", "in", "out", "obn", "1", "2"}, nullptr, "", statistics_mode, 3},
        {{"--summary", "--merge", "in", "out", "obn", "1", "2"}, TEXT_NO_OPTION_VALUE, "--summary", no_mode, 0},
        {{"--plot", "--", "in", "out", "obn", "1", "2"}, TEXT_NO_OPTION_VALUE, "--plot", no_mode, 0},
        {{"--summary", "a", "--summary", "b", "in", "out", "obn", "1", "2"}, TEXT_REPEATED_OPTION, "--summary", no_mode, 0},
        {{"--merge", "--plot", "p", "--merge", "a.json"}, TEXT_REPEATED_OPTION, "--merge", no_mode, 0},
        {{"--rate", "5", "--plot", "p", "--rate", "5", "in"}, TEXT_REPEATED_OPTION, "--rate", no_mode, 0},
        {{"--summary", "-s.json", "in", "out", "obn", "1", "2"}, nullptr, "", statistics_mode, 3},
        {{"--plot", "p", "--rate", "2048.5", "in", "out", "obn", "1", "2"}, nullptr, "", statistics_mode, 5},
        {{"--merge", "a.json", "b.json"}, nullptr, "", merge_mode, 2},
        {{"--merge", "--plot", "p", "--", "--a.json"}, nullptr, "", merge_mode, 5},
        {{"in", "--summary", "s", "1", "2"}, nullptr, "", statistics_mode, 1},  // after the first argument, an argument
        {{"--summary", "s", "in"}, nullptr, "", no_mode, 0},
        {{"--summari", "s", "in", "out"}, TEXT_UNKNOWN_OPTION, "--summari", no_mode, 0},
        {{"--summary"}, TEXT_NO_OPTION_VALUE, "--summary", no_mode, 0},
        {{"--plot", "p", "--rate"}, TEXT_NO_OPTION_VALUE, "--rate", no_mode, 0},
        {{"--summary", "s", "in", "out"}, TEXT_OPTION_NOT_FOR_MODE, "--summary", filter_mode, 3},
        {{"--plot", "p", "in", "out", "obn"}, TEXT_OPTION_NOT_FOR_MODE, "--plot", marker_mode, 3},
        {{"--rate", "10", "in", "out", "obn", "1", "2"}, TEXT_OPTION_NOT_FOR_MODE, "--rate", statistics_mode, 3},
        {{"--merge", "--rate", "10", "--summary", "s", "a"}, TEXT_OPTION_NOT_FOR_MODE, "--rate", merge_mode, 6},
        {{"--merge", "--summary", "s"}, TEXT_NO_SUMMARIES, "", merge_mode, 4},
        {{"--across", "--merge", "a.json"}, nullptr, "", merge_mode, 3},
        {{"--merge", "--across", "--across", "a.json"}, TEXT_REPEATED_OPTION, "--across", no_mode, 0},
        {{"--difference", "--plot", "p", "a.json", "b.json"}, nullptr, "", difference_mode, 4},
        {{"--difference", "--across", "--plot", "p", "a.json", "b.json"}, TEXT_OPTION_NOT_FOR_MODE, "--across", difference_mode, 5},
        {{"--difference", "--plot", "p", "a.json", "b.json", "c.json"}, TEXT_TWO_SUMMARIES, "", difference_mode, 4},
    };
    // The joined words label any failure with the case it came from.
    for (const Case& c : cases) {
        std::string trace;
        for (const char* word : c.words) trace += std::string(word) + " ";
        SCOPED_TRACE(trace);
        parsed p = parse(c.words);
        if (c.refusal == nullptr) {
            EXPECT_EQ(p.refusal, nullptr) << p.refusal;
        } else {
            // An ASSERT returns from the whole test, so after such a failure EXPECT_STREQ never
            // reads a null refusal, and the cases that follow are not run.
            ASSERT_NE(p.refusal, nullptr);
            EXPECT_STREQ(p.refusal, c.refusal);
            EXPECT_EQ(p.word, c.word);
        }
        // Refused cases are checked here too when they give a mode, since check_options_for_mode
        // refuses only after mode_of has found one.
        if (c.mode != no_mode) {
            EXPECT_EQ(p.mode, c.mode);
            EXPECT_EQ(p.options.first_argument, c.first_argument);
        }
    }
}

// Each text goes in as the value of --rate in a statistics run. Accepted rates are compared with
// ==, so "+44.1e3" must give exactly 44100.0; the table accepts 1e-6 and 1e12 and refuses just
// past either bound.
TEST(Options, RateIsAPositiveNumberInAnyLocale) {
    struct Case {
        const char* text;
        double rate;  // 0: refused
    } cases[] = {
        {"1000", 1000.0}, {"2048.5", 2048.5}, {"1e3", 1000.0}, {"0.25", 0.25}, {"+5", 5.0}, {"+44.1e3", 44100.0},
        {"0", 0}, {"-5", 0}, {"+-5", 0}, {"++5", 0}, {"+", 0}, {"2048,5", 0}, {"1kHz", 0}, {"", 0}, {" 5", 0},
        {"inf", 0}, {"nan", 0}, {"1e999", 0}, {"1e-7", 0}, {"1.000001e12", 0}, {"1e-6", 1e-6}, {"1e12", 1e12},
        {"0.000001", 1e-6}, {"+1000000000000", 1e12},
        // Rounded, these would be the double 1e12 or 1e-6: the range is the
        // decimal's as written.
        {"1000000000000.0000001", 0}, {"0.00000099999999999999999", 0},
    };
    for (const Case& c : cases) {
        // These are the same words as an accepted statistics case, so the rate text is the only
        // thing that can be refused.
        parsed p = parse({"--summary", "s", "--rate", c.text, "in", "out", "obn", "1", "2"});
        if (c.rate > 0) {
            EXPECT_EQ(p.refusal, nullptr) << c.text;
            EXPECT_EQ(p.options.rate, c.rate) << c.text;
        } else {
            // A refusal must name the rate text itself, even the empty one.
            EXPECT_STREQ(p.refusal, TEXT_BAD_RATE) << c.text;
            EXPECT_EQ(p.word, c.text);
        }
    }
}

// The levels of --reject: one for both channels or one per channel, whole
// numbers from 1 to 65535; and the window options' modes and needs.
TEST(Options, WindowOptions) {
    // first and second are the two channels' levels: "100" fills both with 100, and "100,2000"
    // gives 100 and 2000.
    struct Case {
        const char* level;
        int first, second;  // 0: refused
    } levels[] = {
        {"100", 100, 100}, {"1", 1, 1}, {"65535", 65535, 65535}, {"100,2000", 100, 2000}, {"7,65535", 7, 65535},
        {"0", 0, 0}, {"65536", 0, 0}, {"-5", 0, 0}, {"+5", 0, 0}, {"1,2,3", 0, 0}, {"5,", 0, 0}, {",5", 0, 0},
        {"", 0, 0}, {"a", 0, 0}, {"5 ", 0, 0}, {"99999999999999999999", 0, 0}, {"5,0", 0, 0},
    };
    for (const Case& c : levels) {
        // Only the level and the refusal are checked here; the mode is not.
        parsed p = parse({"--reject", c.level, "in", "out", "obn", "1", "2"});
        if (c.first > 0) {
            EXPECT_EQ(p.refusal, nullptr) << c.level;
            EXPECT_EQ(p.options.epochs.reject[0], c.first) << c.level;
            EXPECT_EQ(p.options.epochs.reject[1], c.second) << c.level;
        } else {
            EXPECT_STREQ(p.refusal, TEXT_BAD_LEVEL) << c.level;
            EXPECT_EQ(p.word, c.level);
        }
    }
    // The first case is accepted and must set all three window flags. The others are refused,
    // naming the option that --baseline, the mode or a repeat makes unusable.
    struct Refusal {
        std::vector<const char*> words;
        const char* refusal;  // nullptr: accepted
        const char* word;
    } refusals[] = {
        {{"--clear-flags", "--contiguous", "--baseline", "in", "out", "obn", "1", "0"}, nullptr, ""},
        {{"--baseline", "in", "out", "obn", "0", "5"}, TEXT_NO_FRAMES_BEFORE, "--baseline"},
        {{"--baseline", "in", "out", "obn", " +0 ", "5"}, TEXT_NO_FRAMES_BEFORE, "--baseline"},
        {{"--clear-flags", "in", "out", "obn"}, TEXT_OPTION_NOT_FOR_MODE, "--clear-flags"},
        {{"--contiguous", "in", "out"}, TEXT_OPTION_NOT_FOR_MODE, "--contiguous"},
        {{"--merge", "--reject", "5", "a.json"}, TEXT_OPTION_NOT_FOR_MODE, "--reject"},
        {{"--merge", "--baseline", "a.json"}, TEXT_OPTION_NOT_FOR_MODE, "--baseline"},
        {{"--baseline", "--baseline", "in", "out", "obn", "1", "1"}, TEXT_REPEATED_OPTION, "--baseline"},
        {{"--reject", "5", "--reject", "6", "in", "out", "obn", "1", "1"}, TEXT_REPEATED_OPTION, "--reject"},
    };
    for (const Refusal& c : refusals) {
        parsed p = parse(c.words);
        if (c.refusal == nullptr) {
            EXPECT_EQ(p.refusal, nullptr) << c.words[0];
            // The three flags are checked together, and only for the accepted case.
            EXPECT_TRUE(p.options.epochs.clear_flags && p.options.epochs.contiguous && p.options.epochs.baseline);
        } else {
            EXPECT_STREQ(p.refusal, c.refusal) << c.words[0];
            EXPECT_EQ(p.word, c.word);
        }
    }
}

// --help and --version are answered wherever they stand among the options,
// but not as a positional argument.
TEST(Options, HelpAndVersionAnsweredAnywhereAmongTheOptions) {
    // asked is compared as text: the expected answer is the first of --help or --version met among
    // the options, so {"--version", "--help"} gives "--version", and "-h" gives none.
    struct Case {
        std::vector<const char*> words;
        const char* asked;  // nullptr: none
    } cases[] = {
        {{"--help"}, "--help"},
        {{"--version"}, "--version"},
        {{"--merge", "--help"}, "--help"},
        {{"--summary", "s", "--version", "in", "out"}, "--version"},
        {{"--summary", "--help"}, "--help"},  // a value cannot begin with "--"
        {{"--bogus", "--help", "in"}, "--help"},
        {{"--version", "--help"}, "--version"},
        {{"--", "--help", "out"}, nullptr},
        {{"in", "--help"}, nullptr},
        {{"--summary", "s", "in", "--version"}, nullptr},
        {{"-h"}, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv = {const_cast<char*>("kordanix")};
        for (const char* word : c.words) argv.push_back(const_cast<char*>(word));
        // asked_answer gets the raw argument list without read_options, so an unknown option
        // before --help, as in {"--bogus", "--help", "in"}, still gets an answer.
        const char* asked = asked_answer(static_cast<int>(argv.size()), argv.data());
        // Only the first word labels a failure, so two cases that begin with the same word have
        // the same label.
        std::string trace = c.words[0];
        if (c.asked == nullptr) {
            EXPECT_EQ(asked, nullptr) << trace;
        } else {
            EXPECT_STREQ(asked, c.asked) << trace;
        }
    }
}

}  // namespace
