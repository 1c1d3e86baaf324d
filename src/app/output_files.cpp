/*
 * Opens, checks and writes the result files: the two reports and the summary, plot and table named
 * by the options, in result_file order. Before any output exists, refuse_result_clashes compares
 * the names; open_result_outputs then opens the files without truncating them.
 * guard_result_outputs must guard every file before empty_result_outputs empties any of them, and
 * write_results comes last. write_results sends each file's bytes through the report piece writer,
 * which reaches the open file through the shared report_output.
 */
#include "app/output_files.h"

#include "app/run_end.h"
#include "app/run_files.h"
#include "console/messages.h"
#include "results/difference.h"
#include "results/summary.h"
#include "results/table.h"
#include "stats/report_pieces.h"
#include "stats/stats.h"

// Indexed by stat_table_file and stat_waveform_file. open_option_file also checks each option's
// file against these two names once it is open.
static const char* const REPORT_NAMES[] = {"stat.txt", "stat.pcm"};

// The name each result file is written under; nullptr when not asked for.
static const char* path_of(const run_options& options, int file) {
    // Laid out in result_file order, so the index is the enum value: file 3 (plot_file) gives
    // options.plot_path. Only 0 up to RESULT_FILE_COUNT - 1 is valid.
    const char* const paths[RESULT_FILE_COUNT] = {REPORT_NAMES[0], REPORT_NAMES[1], options.summary_path,
                                                  options.plot_path, options.table_path};
    return paths[file];
}

os_file open_checked_output(const char* path, std::initializer_list<os_file> open_files) {
    os_file file = open_run_output(path);
    // fail closes open_files and ends the process, so the caller gets back only a file that opened
    // and passed the run's clash check.
    if (file == NO_FILE) fail(TEXT_NOT_OPENED, path, open_files);
    return file;
}

// A nullptr entry is skipped, so an output that is not given never counts as a clash.
static bool clashes_with_any(const char* path, std::initializer_list<const char*> others) {
    for (const char* other : others)
        if (other != nullptr && paths_name_same_file(path, other)) return true;
    return false;
}

// Each file of the options against the input, the outputs, the reports and
// the options' files before it.
void refuse_result_clashes(const run_options& options, std::initializer_list<const char*> outputs, os_file file_in) {
    for (int file = summary_file; file < RESULT_FILE_COUNT; file++) {
        const char* path = path_of(options, file);
        if (path == nullptr) continue;
        bool clashes = (file_in != NO_FILE && path_is_file(path, file_in)) || clashes_with_any(path, outputs);
        // The inner loop starts at 0, so each option's file is checked against stat.txt and
        // stat.pcm and against every option's file before it. Each pair is tested once, and the
        // failure names the later file: a --plot equal to --summary is reported under the plot's
        // path.
        for (int earlier = 0; earlier < file; earlier++)
            clashes = clashes || (path_of(options, earlier) != nullptr && paths_name_same_file(path, path_of(options, earlier)));
        if (clashes) fail(TEXT_NOT_OPENED, path, {file_in});
    }
}

void refuse_result_file_as_input(const run_options& options, os_file file, const char* path) {
    for (int output = 0; output < RESULT_FILE_COUNT; output++)
        if (path_of(options, output) != nullptr && path_is_file(path_of(options, output), file))
            fail(TEXT_NOT_OPENED, path, {file});
}

void refuse_result_name_as_input(const run_options& options, const char* path) {
    for (int output = 0; output < RESULT_FILE_COUNT; output++)
        if (path_of(options, output) != nullptr && paths_name_same_file(path_of(options, output), path))
            fail(TEXT_NOT_OPENED, path, {});
}

void keep_messages_out_of_results(const run_options& options) {
    for (int file = 0; file < RESULT_FILE_COUNT; file++)
        if (path_of(options, file) != nullptr) keep_messages_out_of_path(path_of(options, file));
}

// An option's file that turns out to be a report once opened (a name the
// checks by name could not tell) is refused too.
static os_file open_option_file(const char* path, std::initializer_list<os_file> open_files) {
    os_file file = open_checked_output(path, open_files);
    for (const char* report : REPORT_NAMES)
        if (path_is_file(report, file)) {
            close_file(file);
            fail(TEXT_NOT_OPENED, path, open_files);
        }
    return file;
}

result_outputs open_result_outputs(const run_options& options, bool with_reports, std::initializer_list<os_file> open_files) {
    result_outputs outputs;
    for (int file = 0; file < RESULT_FILE_COUNT; file++) {
        const char* path = path_of(options, file);
        // Indexes 0 and 1 are the reports. Without with_reports they stay NO_FILE, and
        // write_results opens them when it reaches them.
        bool is_report = file < summary_file;
        outputs.files[file] = path == nullptr || (is_report && !with_reports) ? NO_FILE
                              : is_report                                      ? open_checked_output(path, open_files)
                                                                               : open_option_file(path, open_files);
    }
    return outputs;
}

// Guarded before it is emptied, so an interruption after this point leaves the report empty rather
// than holding an earlier run's bytes.
static void start_output(os_file file, const char* path) {
    guard_run_output(file);
    if (!empty_run_output(file)) fail(TEXT_NOT_OPENED, path, {file});
}

void guard_result_outputs(const result_outputs& outputs) {
    for (os_file file : outputs.files)
        if (file != NO_FILE) guard_run_output(file);
}

void empty_result_outputs(const run_options& options, const result_outputs& outputs) {
    for (int file = 0; file < RESULT_FILE_COUNT; file++)
        if (outputs.files[file] != NO_FILE && !empty_run_output(outputs.files[file]))
            fail(TEXT_NOT_OPENED, path_of(options, file), {outputs.files[file]});
}

// The result file being written, which takes the report's pieces.
static os_file report_output = NO_FILE;

// The writer given to start_report finds its file only through report_output, so write_started
// sets that before each file.
static bool write_to_report_output(const char* bytes, size_t length) {
    return write_all(report_output, bytes, length);
}

// The bytes of one result file, made from `out` on; the end of them.
static char* format_result(int file, char* out) {
    switch (file) {
    case stat_table_file: return format_stat_table(out);
    case stat_waveform_file: return format_waveform(out);
    case summary_file: return format_summary(out);
    // format_plot returns a length, not an end pointer, so the end is found by adding it to out.
    case plot_file: return out + format_plot(out);
    default: return format_table(out);
    }
}

// Writes a started output whole, piece by piece, and closes it.
static void write_started(os_file file, const char* path, int result) {
    report_output = file;
    if (!finish_report(format_result(result, start_report(write_to_report_output))))
        fail_emptying(TEXT_NOT_WRITTEN, path, {file});
    // The file is already closed here, so no open file is passed for fail to close.
    if (!close_file(file)) fail(TEXT_NOT_WRITTEN, path, {});
    output_complete(file);
}

void write_results(const run_options& options, result_outputs outputs) {
    static_assert(PLOT_BYTES <= REPORT_PIECE_BYTES, "the plot is made in one piece");
    for (int file = 0; file < RESULT_FILE_COUNT; file++) {
        const char* path = path_of(options, file);
        if (path == nullptr || (file < summary_file && difference_result)) continue;  // a difference has no sums
        os_file output = outputs.files[file];
        if (output == NO_FILE) {  // stat.txt and stat.pcm of a run: created now
            output = open_checked_output(path, {});
            start_output(output, path);
        }
        write_started(output, path, file);
    }
}
