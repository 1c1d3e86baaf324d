#include "app/options.h"

#include <charconv>
#include <cstring>

#include "console/messages.h"
#include "results/exact.h"
#include "results/summary.h"

// A positive number, the whole text: "1000", "+2048.5", "1e3". Its range
// is checked on the decimal as written, so that nothing beyond it is taken
// for its end by rounding.
static bool read_rate(const char* text, double* rate) {
    const char* number = text[0] == '+' ? text + 1 : text;  // from_chars takes no plus sign
    const char* end = number + strlen(number);
    std::from_chars_result read = std::from_chars(number, end, *rate);
    return read.ec == std::errc() && read.ptr == end && decimal_within(number, RATE_LOWEST, RATE_HIGHEST);
}

// One level: digits only, from 1 to 65535 (a range of 16-bit samples);
// the text after it in *end.
static bool read_level(const char* text, int* level, const char** end) {
    int value = 0;
    const char* digit = text;
    for (; *digit >= '0' && *digit <= '9' && value <= 65535; digit++) value = value * 10 + (*digit - '0');
    *end = digit;
    *level = value;
    return digit != text && value >= 1 && value <= 65535;
}

// "LEVEL" for both channels, or "LEVEL1,LEVEL2".
static bool read_levels(const char* text, int* levels) {
    const char* end = nullptr;
    if (!read_level(text, &levels[0], &end)) return false;
    levels[1] = levels[0];
    if (*end == ',' && !read_level(end + 1, &levels[1], &end)) return false;
    return *end == '\0';
}

static bool is_option(const char* argument) { return strncmp(argument, "--", 2) == 0; }

// Where the value of an option that takes one goes; nullptr for any other.
static const char** value_slot(run_options* options, const char* option) {
    return strcmp(option, "--summary") == 0 ? &options->summary_path
           : strcmp(option, "--plot") == 0  ? &options->plot_path
           : strcmp(option, "--rate") == 0  ? &options->rate_text
           : strcmp(option, "--table") == 0 ? &options->table_path
           : strcmp(option, "--files0-from") == 0 ? &options->files0_path
           : strcmp(option, "--reject") == 0 ? &options->reject_text
                                            : nullptr;
}

// Reads the value of the option at argv[*i]; false when there is none: the
// arguments end, or another option stands where the value belongs.
static bool take_value(int argc, char** argv, int* i, const char** value) {
    if (*i + 1 >= argc || is_option(argv[*i + 1])) return false;
    *i += 1;
    *value = argv[*i];
    return true;
}

static bool is_answer(const char* option) { return strcmp(option, "--help") == 0 || strcmp(option, "--version") == 0; }

const char* asked_answer(int argc, char** argv) {
    run_options scratch = {};
    for (int i = 1; i < argc && is_option(argv[i]) && strcmp(argv[i], "--") != 0; i++) {
        if (is_answer(argv[i])) return argv[i];
        const char** value = value_slot(&scratch, argv[i]);
        if (value != nullptr) take_value(argc, argv, &i, value);
    }
    return nullptr;
}

// Where an option without a value is noted; nullptr for any other.
static bool* flag_slot(run_options* options, const char* option) {
    return strcmp(option, "--merge") == 0         ? &options->merge
           : strcmp(option, "--across") == 0      ? &options->across
           : strcmp(option, "--difference") == 0  ? &options->difference
           : strcmp(option, "--clear-flags") == 0 ? &options->epochs.clear_flags
           : strcmp(option, "--contiguous") == 0  ? &options->epochs.contiguous
           : strcmp(option, "--baseline") == 0    ? &options->epochs.baseline
           : strcmp(option, "--long-window") == 0 ? &options->long_window
                                                  : nullptr;
}

// Reads one option at argv[*i] (and its value); nullptr, or the refusal.
static const char* read_option(int argc, char** argv, int* i, run_options* options) {
    const char* option = argv[*i];
    bool* flag = flag_slot(options, option);
    if (flag != nullptr) {
        if (*flag) return TEXT_REPEATED_OPTION;
        *flag = true;
        return nullptr;
    }
    const char** value = value_slot(options, option);
    if (value == nullptr) return TEXT_UNKNOWN_OPTION;
    if (*value != nullptr) return TEXT_REPEATED_OPTION;
    return take_value(argc, argv, i, value) ? nullptr : TEXT_NO_OPTION_VALUE;
}

const char* read_options(int argc, char** argv, run_options* options, const char** word) {
    *options = run_options{};
    options->first_argument = argc;
    int i = 1;
    for (; i < argc && is_option(argv[i]); i++) {
        *word = argv[i];
        if (strcmp(argv[i], "--") == 0) {
            i++;
            break;
        }
        const char* refusal = read_option(argc, argv, &i, options);
        if (refusal != nullptr) return refusal;
    }
    options->first_argument = i;
    *word = options->rate_text;
    if (options->rate_text != nullptr && !read_rate(options->rate_text, &options->rate)) return TEXT_BAD_RATE;
    *word = options->reject_text;
    if (options->reject_text != nullptr && !read_levels(options->reject_text, options->epochs.reject)) return TEXT_BAD_LEVEL;
    return nullptr;
}

run_mode mode_of(const run_options& options, int argc) {
    return options.merge ? merge_mode : options.difference ? difference_mode : mode_for(argc - options.first_argument);
}

bool asks_results(const run_options& options) {
    return options.summary_path != nullptr || options.plot_path != nullptr || options.table_path != nullptr;
}

// The first option given that the mode cannot use, or nullptr.
static const char* option_not_for(const run_options& options, run_mode mode) {
    bool makes_results = mode == statistics_mode || mode == merge_mode || mode == difference_mode;
    if (options.difference && mode != difference_mode) return "--difference";
    if (options.across && mode != merge_mode) return "--across";
    if (options.long_window && mode != statistics_mode) return "--long-window";
    if (options.summary_path != nullptr && !makes_results) return "--summary";
    if (options.plot_path != nullptr && !makes_results) return "--plot";
    if (options.table_path != nullptr && !makes_results) return "--table";
    if (options.files0_path != nullptr && mode != merge_mode) return "--files0-from";
    if (mode != statistics_mode && asks_epochs(options.epochs))
        return options.epochs.clear_flags ? "--clear-flags"
               : options.epochs.contiguous ? "--contiguous"
               : options.reject_text != nullptr ? "--reject"
                                                : "--baseline";
    if (options.rate_text != nullptr && (mode != statistics_mode || !asks_results(options))) return "--rate";
    return nullptr;
}

const char* check_options_for_mode(const run_options& options, run_mode mode, int argc, char** argv,
                                   const char** word) {
    *word = option_not_for(options, mode);
    if (*word != nullptr) return TEXT_OPTION_NOT_FOR_MODE;
    if (options.epochs.baseline && read_offset(argv[options.first_argument + 3]) == 0) {
        *word = "--baseline";  // the baseline is the window's frames before the event
        return TEXT_NO_FRAMES_BEFORE;
    }
    if (mode == merge_mode && options.first_argument == argc && options.files0_path == nullptr) return TEXT_NO_SUMMARIES;
    if (mode == difference_mode && argc - options.first_argument != 2) return TEXT_TWO_SUMMARIES;
    if (mode == difference_mode && !asks_results(options)) return TEXT_NO_RESULTS;
    return nullptr;
}
