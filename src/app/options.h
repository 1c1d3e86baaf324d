// The options, which come before the positional arguments: what they ask
// for and whether the mode can use them. "--" ends them; an argument that
// begins with a single "-" is positional.
#pragma once

#include "app/command_line.h"
#include "stats/stats.h"

struct run_options {
    const char* summary_path;  // --summary FILE, or nullptr
    const char* plot_path;     // --plot FILE, or nullptr
    const char* rate_text;     // --rate HZ as given, or nullptr
    const char* table_path;    // --table FILE, or nullptr
    const char* files0_path;   // --files0-from FILE: summary names, NUL-separated ("-": standard input)
    double rate;               // frames per second; 0 without --rate
    bool merge;                // --merge: the arguments are summaries
    bool across;               // --across: with --merge, each summary one unit of a grand average
    bool difference;           // --difference: the arguments are two summaries, MINUEND SUBTRAHEND
    bool long_window;          // --long-window: each offset up to LONG_OFFSET_LIMIT frames
    const char* reject_text;   // --reject LEVEL[,LEVEL2] as given, or nullptr
    epoch_settings epochs;     // --clear-flags, --contiguous, --reject, --baseline
    int first_argument;        // argv index of the first positional argument
};

// "--help" or "--version" when either stands among the options (the first
// given), else nullptr: it is answered whatever else the command line holds.
const char* asked_answer(int argc, char** argv);

// Reads the options from argv[1] on. Returns nullptr when they read well,
// else the message text of the refusal, with *word the argument it names.
// An option given twice is refused, and so is a value that begins with
// "--": it is the next option, and the value is missing.
const char* read_options(int argc, char** argv, run_options* options, const char** word);

// Whether a summary, a plot or a table is asked for: they need the sums of
// squares.
bool asks_results(const run_options& options);

// The mode of the run: merge, or by the number of positional arguments.
run_mode mode_of(const run_options& options, int argc);

// Nullptr when the mode can use every option given, else the message text
// of the refusal, with *word the option it names.
// --baseline is refused, too, when OFS_TO reads as 0: no frame lies before
// the event.
const char* check_options_for_mode(const run_options& options, run_mode mode, int argc, char** argv,
                                   const char** word);
