// kordanix FILE_IN FILE_OUT [FILE_OBN [OFS_TO OFS_AFTER]]
// The whole run, in order. Every check that can refuse the run comes before
// any output is truncated, so a refused run changes no file. Every failure
// shows one message and ends through abandon_run with status 1; a run that
// shows "записано" ends with 0.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "app/command_line.h"
#include "app/progress.h"
#include "app/run_files.h"
#include "app/stream_run.h"
#include "console/abandon.h"
#include "console/messages.h"
#include "frames/frames.h"
#include "platform/platform.h"
#include "stats/stats.h"

// The run writes nothing more: each output is emptied or complete by now,
// and is no longer cut when a signal ends the process during the key wait.
[[noreturn]] static void fail(const char* text, const char* argument, std::initializer_list<os_file> open_files) {
    release_outputs();
    end_progress();
    show_message(text, argument);
    abandon_run(open_files);
}

// A failure that must leave no output looking complete: the given outputs
// are emptied (regular files; a pipe keeps what it was sent) and closed.
[[noreturn]] static void fail_emptying(const char* text, const char* argument, std::initializer_list<os_file> outputs) {
    for (os_file file : outputs)
        if (file != NO_FILE) truncate_file(file);
    fail(text, argument, outputs);
}

static int read_checked_offset(const char* text, const char* range_text, os_file file_in) {
    int64_t offset = read_offset(text);
    if (offset < 0 || offset > OFFSET_LIMIT) fail(range_text, nullptr, {file_in});
    return static_cast<int>(offset);
}

static void save_report(const char* path, const void* data, size_t size) {
    os_file file = open_run_output(path);
    if (file == NO_FILE || !start_writing_output(file)) fail(TEXT_NOT_OPENED, path, {file});
    bool written = write_all(file, data, size);
    if (!close_file(file) || !written) fail(TEXT_NOT_WRITTEN, path, {});
    output_complete(file);
}

static void write_reports() {
    static char table[STAT_TABLE_BYTES];
    static uint32_t waveform[WINDOW_CAPACITY];
    save_report("stat.txt", table, format_stat_table(table));
    compute_waveform(waveform);
    save_report("stat.pcm", waveform, static_cast<size_t>(window_length) * sizeof(uint32_t));
}

// --help and --version, the only arguments that are not a run.
static bool answers_option(int argc, char** argv) {
    if (argc != 2) return false;
    if (strcmp(argv[1], "--help") == 0) show_message(TEXT_USAGE);
    else if (strcmp(argv[1], "--version") == 0) show_message(TEXT_VERSION);
    else return false;
    return true;
}

// Opens an output without truncating it; refused when it cannot be opened
// or is another file of the run.
static os_file open_checked_output(const char* path, std::initializer_list<os_file> open_files) {
    os_file file = open_run_output(path);
    if (file == NO_FILE) fail(TEXT_NOT_OPENED, path, open_files);
    return file;
}

// Every check has passed: only now are the outputs emptied, and written
// from here on.
static void start_outputs(os_file file_in, os_file file_out, const char* out_path, os_file file_obn,
                          const char* obn_path) {
    if (!start_writing_output(file_out)) fail(TEXT_NOT_OPENED, out_path, {file_out, file_in, file_obn});
    if (file_obn != NO_FILE && !start_writing_output(file_obn))
        fail(TEXT_NOT_OPENED, obn_path, {file_out, file_in, file_obn});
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

static void show_written(int64_t kept_count) {
    char count_text[24];
    snprintf(count_text, sizeof count_text, "%" PRId64, kept_count);
    end_progress();
    show_message(TEXT_WRITTEN, count_text);
}

int run_kordanix(int argc, char** argv) {
    start_platform();
    if (answers_option(argc, argv)) return 0;
    run_mode mode = mode_for(argc - 1);
    if (mode == no_mode) fail(TEXT_USAGE, nullptr, {});
    const char* in_path = argv[1];
    const char* out_path = argv[2];
    const char* obn_path = mode == filter_mode ? nullptr : argv[3];

    os_file file_in = open_input(in_path);
    if (file_in == NO_FILE) fail(TEXT_NOT_OPENED, in_path, {});
    remember_run_file(file_in);
    int ofs_to = 0, ofs_after = 0;
    if (mode == statistics_mode) {
        ofs_to = read_checked_offset(argv[4], TEXT_OFS_TO_RANGE, file_in);
        ofs_after = read_checked_offset(argv[5], TEXT_OFS_AFTER_RANGE, file_in);
    }
    os_file file_out = open_checked_output(out_path, {file_in});
    os_file file_obn = obn_path == nullptr ? NO_FILE : open_checked_output(obn_path, {file_out, file_in});
    start_outputs(file_in, file_out, out_path, file_obn, obn_path);

    if (!allocate_piece_buffers()) fail(TEXT_NO_MEMORY, out_path, {file_in, file_out, file_obn});
    if (mode == statistics_mode) start_accumulation(ofs_to, ofs_after);
    int64_t kept_count = 0;
    stream_outcome streamed = stream_frames(file_in, file_out, file_obn, mode == statistics_mode, &kept_count);
    close_file(file_in);
    finish_streams(streamed, in_path, file_out, out_path, file_obn, obn_path);
    if (mode == statistics_mode) write_reports();
    release_piece_buffers();
    show_written(kept_count);
    return 0;
}
