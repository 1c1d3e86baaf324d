#include "app/output_files.h"

#include "app/run_end.h"
#include "app/run_files.h"
#include "console/messages.h"
#include "stats/stats.h"
#include "results/summary.h"

static const char* const REPORT_NAMES[] = {"stat.txt", "stat.pcm"};

os_file open_checked_output(const char* path, std::initializer_list<os_file> open_files) {
    os_file file = open_run_output(path);
    if (file == NO_FILE) fail(TEXT_NOT_OPENED, path, open_files);
    return file;
}

// The files the options name, in the order they are written.
constexpr int RESULT_FILE_LIMIT = 2;
static int option_files(const run_options& options, const char** paths) {
    int count = 0;
    for (const char* path : {options.summary_path, options.plot_path})
        if (path != nullptr) paths[count++] = path;
    return count;
}

static bool clashes_with_any(const char* path, std::initializer_list<const char*> others) {
    for (const char* other : others)
        if (other != nullptr && paths_name_same_file(path, other)) return true;
    return false;
}

void refuse_result_clashes(const run_options& options, std::initializer_list<const char*> outputs, os_file file_in) {
    const char* paths[RESULT_FILE_LIMIT];
    int count = option_files(options, paths);
    for (int i = 0; i < count; i++) {
        bool clashes = (file_in != NO_FILE && path_is_file(paths[i], file_in)) || clashes_with_any(paths[i], outputs) ||
                       clashes_with_any(paths[i], {REPORT_NAMES[0], REPORT_NAMES[1]});
        for (int earlier = 0; earlier < i; earlier++) clashes = clashes || paths_name_same_file(paths[i], paths[earlier]);
        if (clashes) fail(TEXT_NOT_OPENED, paths[i], {file_in});
    }
}

void keep_messages_out_of_results(const run_options& options) {
    const char* paths[RESULT_FILE_LIMIT];
    int count = option_files(options, paths);
    for (int i = 0; i < count; i++) keep_messages_out_of_path(paths[i]);
    for (const char* report : REPORT_NAMES) keep_messages_out_of_path(report);
}

static os_file open_result_output(const char* path, std::initializer_list<os_file> open_files) {
    if (path == nullptr) return NO_FILE;
    os_file file = open_checked_output(path, open_files);
    for (const char* report : REPORT_NAMES)
        if (path_is_file(report, file)) {
            close_file(file);
            fail(TEXT_NOT_OPENED, path, open_files);
        }
    return file;
}

result_outputs open_result_outputs(const run_options& options, std::initializer_list<os_file> open_files) {
    os_file summary_file = open_result_output(options.summary_path, open_files);
    os_file plot_file = open_result_output(options.plot_path, open_files);
    return {summary_file, plot_file};
}

// Empties an opened output, writes it whole and closes it; until it is
// complete, a signal that ends the run empties it again.
static void write_opened(os_file file, const char* path, const void* data, size_t size) {
    if (!start_writing_output(file)) fail(TEXT_NOT_OPENED, path, {file});
    if (!write_all(file, data, size)) fail_emptying(TEXT_NOT_WRITTEN, path, {file});
    if (!close_file(file)) fail(TEXT_NOT_WRITTEN, path, {});
    output_complete(file);
}

static void write_report(const char* path, const void* data, size_t size) {
    write_opened(open_checked_output(path, {}), path, data, size);
}

void write_results(const run_options& options, result_outputs outputs) {
    static char table[STAT_TABLE_BYTES];
    static uint32_t waveform[WINDOW_CAPACITY];
    static char text[SUMMARY_BYTES > PLOT_BYTES ? SUMMARY_BYTES : PLOT_BYTES];
    write_report(REPORT_NAMES[0], table, format_stat_table(table));
    compute_waveform(waveform);
    write_report(REPORT_NAMES[1], waveform, static_cast<size_t>(window_length) * sizeof(uint32_t));
    if (outputs.summary != NO_FILE) write_opened(outputs.summary, options.summary_path, text, format_summary(text));
    if (outputs.plot != NO_FILE) write_opened(outputs.plot, options.plot_path, text, format_plot(text));
}
