// kordanix [OPTIONS] FILE_IN FILE_OUT [FILE_OBN [OFS_TO OFS_AFTER]]
// kordanix --merge [OPTIONS] SUMMARY...
// kordanix --difference [OPTIONS] MINUEND SUBTRAHEND
// The whole run, in order. Every check that can refuse the run comes before
// any output is truncated, so a refused run changes no file. Every failure
// shows one message and ends through abandon_run with status 1; a run that
// shows "записано" ends with 0.
#include <cstring>

#include "app/command_line.h"
#include "app/difference_run.h"
#include "app/merge_run.h"
#include "app/options.h"
#include "app/output_files.h"
#include "app/run_end.h"
#include "app/run_files.h"
#include "console/messages.h"
#include "frames/frames.h"
#include "platform/platform.h"
#include "stats/stats.h"
#include "results/summary.h"
#include "stream/stream_run.h"

// Each offset up to OFFSET_LIMIT frames, or LONG_OFFSET_LIMIT with
// --long-window.
static int read_checked_offset(const char* text, bool long_window, const char* range_text, os_file file_in) {
    int64_t offset = read_offset(text);
    if (offset < 0 || offset > (long_window ? LONG_OFFSET_LIMIT : OFFSET_LIMIT)) fail(range_text, nullptr, {file_in});
    return static_cast<int>(offset);
}

// --help and --version, anywhere among the options: answered, and no run.
static bool answers_option(int argc, char** argv) {
    const char* asked = asked_answer(argc, argv);
    if (asked == nullptr) return false;
    if (strcmp(asked, "--help") == 0) {
        show_message(TEXT_USAGE);
        show_message(TEXT_OPTIONS);
        show_message(TEXT_STUDY_OPTIONS);
    } else {
        show_message(TEXT_VERSION);
    }
    return true;
}

// Every check has passed: only now are the outputs guarded, all of them,
// and then emptied, the files of the options too, so that a run that fails
// or is interrupted from here on leaves none of an earlier run's results;
// FILE_OUT and FILE_OBN are written from here on.
static void start_outputs(os_file file_in, os_file file_out, const char* out_path, os_file file_obn,
                          const char* obn_path, const run_options& options, const result_outputs& results) {
    guard_run_output(file_out);
    if (file_obn != NO_FILE) guard_run_output(file_obn);
    guard_result_outputs(results);
    if (!empty_run_output(file_out)) fail(TEXT_NOT_OPENED, out_path, {file_out, file_in, file_obn});
    if (file_obn != NO_FILE && !empty_run_output(file_obn))
        fail(TEXT_NOT_OPENED, obn_path, {file_out, file_in, file_obn});
    empty_result_outputs(options, results);
}

// Closes the streamed outputs, or reports how the streaming failed.
static void finish_streams(stream_outcome streamed, const char* in_path, os_file file_out, const char* out_path,
                           os_file file_obn, const char* obn_path) {
    if (streamed == stream_read_failed) fail_emptying(TEXT_NOT_READ, in_path, {file_out, file_obn});
    if (streamed == stream_out_failed) fail_emptying(TEXT_NOT_WRITTEN, out_path, {file_out, file_obn});
    if (!close_file(file_out)) fail_emptying(TEXT_NOT_WRITTEN, out_path, {file_obn});
    output_complete(file_out);
    if (streamed == stream_obn_failed) fail_emptying(TEXT_NOT_WRITTEN, obn_path, {file_obn});
    if (file_obn == NO_FILE) return;
    if (!close_file(file_obn)) fail(TEXT_NOT_WRITTEN, obn_path, {});
    output_complete(file_obn);
}

// The mode and the options, or the refusal of the command line.
static run_mode read_command_line(int argc, char** argv, run_options* options) {
    const char* word = nullptr;
    const char* refusal = read_options(argc, argv, options, &word);
    if (refusal != nullptr) refuse(refusal, word);
    run_mode mode = mode_of(*options, argc);
    if (mode == no_mode) fail(TEXT_USAGE, nullptr, {});
    refusal = check_options_for_mode(*options, mode, argc, argv, &word);
    if (refusal != nullptr) refuse(refusal, word);
    return mode;
}

static void keep_summary_counts(const run_options& options, int ofs_to, int ofs_after, int64_t kept_count) {
    summary = summary_counts{ofs_to, ofs_after, kept_count, event_frames, qualifying_events, options.rate, 1};
}

int run_kordanix(int argc, char** argv) {
    start_platform();
    if (answers_option(argc, argv)) return 0;
    run_options options;
    run_mode mode = read_command_line(argc, argv, &options);
    if (mode == merge_mode) return run_merge(options, argc, argv);
    if (mode == difference_mode) return run_difference(options, argv);
    char** arguments = argv + options.first_argument - 1;  // arguments[1] is FILE_IN
    const char* in_path = arguments[1];
    const char* out_path = arguments[2];
    const char* obn_path = mode == filter_mode ? nullptr : arguments[3];

    os_file file_in = open_input(in_path);
    if (file_in == NO_FILE) fail(TEXT_NOT_OPENED, in_path, {});
    remember_run_file(file_in);
    int ofs_to = 0, ofs_after = 0;
    if (mode == statistics_mode) {
        bool long_window = options.long_window;
        ofs_to = read_checked_offset(arguments[4], long_window,
                                     long_window ? TEXT_LONG_OFS_TO_RANGE : TEXT_OFS_TO_RANGE, file_in);
        ofs_after = read_checked_offset(arguments[5], long_window,
                                        long_window ? TEXT_LONG_OFS_AFTER_RANGE : TEXT_OFS_AFTER_RANGE, file_in);
    }
    refuse_result_clashes(options, {out_path, obn_path}, file_in);
    os_file file_out = open_checked_output(out_path, {file_in});
    os_file file_obn = obn_path == nullptr ? NO_FILE : open_checked_output(obn_path, {file_out, file_in});
    result_outputs results = open_result_outputs(options, false, {file_obn, file_out, file_in});
    start_outputs(file_in, file_out, out_path, file_obn, obn_path, options, results);

    if (!allocate_piece_buffers()) fail(TEXT_NO_MEMORY, out_path, {file_in, file_out, file_obn});
    if (mode == statistics_mode) start_accumulation(ofs_to, ofs_after, asks_results(options), options.epochs);
    int64_t kept_count = 0;
    stream_outcome streamed = stream_frames(file_in, file_out, file_obn, mode == statistics_mode, &kept_count);
    close_file(file_in);
    finish_streams(streamed, in_path, file_out, out_path, file_obn, obn_path);
    keep_summary_counts(options, ofs_to, ofs_after, kept_count);
    if (mode == statistics_mode) write_results(options, results);
    release_piece_buffers();
    show_written(kept_count);
    return 0;
}
