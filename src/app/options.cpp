#include "app/options.h"

#include <charconv>
#include <cstring>

#include "console/messages.h"
#include "results/summary.h"

// A positive number, the whole text: "1000", "2048.5", "1e3".
static bool read_rate(const char* text, double* rate) {
    const char* end = text + strlen(text);
    std::from_chars_result read = std::from_chars(text, end, *rate);
    return read.ec == std::errc() && read.ptr == end && rate_in_range(*rate);
}

// Reads the value of the option at argv[*i]; false when there is none.
static bool take_value(int argc, char** argv, int* i, const char** value) {
    if (*i + 1 >= argc) return false;
    *i += 1;
    *value = argv[*i];
    return true;
}

static bool is_option(const char* argument) { return strncmp(argument, "--", 2) == 0; }

const char* read_options(int argc, char** argv, run_options* options, const char** word) {
    *options = run_options{nullptr, nullptr, nullptr, 0.0, false, false, argc};
    int i = 1;
    for (; i < argc && is_option(argv[i]); i++) {
        const char* option = argv[i];
        *word = option;
        if (strcmp(option, "--") == 0) {
            i++;
            break;
        }
        if (strcmp(option, "--help") == 0 || strcmp(option, "--version") == 0) {  // not alone
            options->help_beside_others = true;
            return TEXT_USAGE;
        }
        if (strcmp(option, "--merge") == 0) {
            options->merge = true;
            continue;
        }
        const char** value = strcmp(option, "--summary") == 0 ? &options->summary_path
                             : strcmp(option, "--plot") == 0  ? &options->plot_path
                             : strcmp(option, "--rate") == 0  ? &options->rate_text
                                                              : nullptr;
        if (value == nullptr) return TEXT_UNKNOWN_OPTION;
        if (!take_value(argc, argv, &i, value)) return TEXT_NO_OPTION_VALUE;
    }
    options->first_argument = i;
    *word = options->rate_text;
    if (options->rate_text != nullptr && !read_rate(options->rate_text, &options->rate)) return TEXT_BAD_RATE;
    return nullptr;
}

run_mode mode_of(const run_options& options, int argc) {
    return options.merge ? merge_mode : mode_for(argc - options.first_argument);
}

bool asks_results(const run_options& options) {
    return options.summary_path != nullptr || options.plot_path != nullptr;
}

// The first option given that the mode cannot use, or nullptr.
static const char* option_not_for(const run_options& options, run_mode mode) {
    bool makes_results = mode == statistics_mode || mode == merge_mode;
    if (options.summary_path != nullptr && !makes_results) return "--summary";
    if (options.plot_path != nullptr && !makes_results) return "--plot";
    if (options.rate_text != nullptr && (mode != statistics_mode || !asks_results(options))) return "--rate";
    return nullptr;
}

const char* check_options_for_mode(const run_options& options, run_mode mode, int argc, const char** word) {
    *word = option_not_for(options, mode);
    if (*word != nullptr) return TEXT_OPTION_NOT_FOR_MODE;
    if (mode == merge_mode && options.first_argument == argc) return TEXT_NO_SUMMARIES;
    return nullptr;
}
