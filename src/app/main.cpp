// kordanix FILE_IN FILE_OUT [FILE_OBN [OFS_TO OFS_AFTER]]
// The whole run, in order. Every check that can refuse the run comes before
// any output is truncated, so a refused run changes no file. Every failure
// shows one message and ends through abandon_run with status 1; a run that
// shows "записано" ends with 0.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "app/command_line.h"
#include "app/run_files.h"
#include "console/abandon.h"
#include "console/messages.h"
#include "frames/frames.h"
#include "platform/platform.h"
#include "stats/stats.h"

[[noreturn]] static void fail(const char* text, const char* argument, std::initializer_list<os_file> open_files) {
    show_message(text, argument);
    abandon_run(open_files);
}

static int read_checked_offset(const char* text, const char* range_text, os_file file_in) {
    int64_t offset = read_offset(text);
    if (offset < 0 || offset > OFFSET_LIMIT) fail(range_text, nullptr, {file_in});
    return static_cast<int>(offset);
}

// Writes a finished file and closes it, or reports it and abandons the run.
static void save(os_file file, const void* data, size_t size, const char* path,
                 std::initializer_list<os_file> open_files) {
    bool written = write_all(file, data, size);
    if (!close_file(file) || !written) fail(TEXT_NOT_WRITTEN, path, open_files);
}

static void save_report(const char* path, const void* data, size_t size) {
    os_file file = open_run_output(path);
    if (file == NO_FILE || !truncate_file(file)) fail(TEXT_NOT_OPENED, path, {file});
    save(file, data, size, path, {});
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
    os_file file_out = open_run_output(out_path);
    if (file_out == NO_FILE) fail(TEXT_NOT_OPENED, out_path, {file_in});
    os_file file_obn = NO_FILE;
    if (obn_path != nullptr && (file_obn = open_run_output(obn_path)) == NO_FILE)
        fail(TEXT_NOT_OPENED, obn_path, {file_out, file_in});
    if (!truncate_file(file_out)) fail(TEXT_NOT_OPENED, out_path, {file_out, file_in, file_obn});
    if (file_obn != NO_FILE && !truncate_file(file_obn)) fail(TEXT_NOT_OPENED, obn_path, {file_out, file_in, file_obn});

    int64_t frames_read = 0;
    load_result loaded = load_frames(file_in, &frames_read);
    if (loaded == load_no_memory) fail(TEXT_NO_MEMORY, out_path, {file_out, file_obn});
    if (loaded == load_read_failed) fail(TEXT_NOT_READ, in_path, {file_out, file_obn});
    save(file_out, frame_buffer, static_cast<size_t>(kept_count) * sizeof(uint32_t), out_path, {file_obn});

    if (mode == statistics_mode) accumulate_events(ofs_to, ofs_after);  // before the markers overwrite the frames
    if (obn_path != nullptr) {
        make_marker_frames(frame_buffer, frame_buffer, kept_count);
        save(file_obn, frame_buffer, static_cast<size_t>(kept_count) * sizeof(uint32_t), obn_path, {});
    }
    if (mode == statistics_mode) write_reports();

    release_frames();
    char count_text[24];
    snprintf(count_text, sizeof count_text, "%" PRId64, kept_count);
    show_message(TEXT_WRITTEN, count_text);
    return 0;
}
