#include "app/merge_run.h"

#include "app/output_files.h"
#include "app/run_end.h"
#include "app/run_files.h"
#include "console/messages.h"
#include "results/summary.h"
#include "results/summary_reader.h"

// A summary of the widest window takes about 100 KiB; one formatted anew
// by another program may take a few times more. A larger file is not a
// summary, and its parsed form could not stay within the tool's memory.
constexpr size_t SUMMARY_FILE_LIMIT = 512 * 1024;

// Reads the whole file into `text`; its length, or -1 on a read error,
// or more than the limit when it is longer.
static int64_t read_whole(os_file file, char* text) {
    size_t used = 0;
    for (;;) {
        int64_t got = read_some(file, text + used, SUMMARY_FILE_LIMIT + 1 - used);
        if (got < 0) return -1;
        used += static_cast<size_t>(got);
        if (got == 0 || used > SUMMARY_FILE_LIMIT) return static_cast<int64_t>(used);
    }
}

// An input may not be a file that the merge is about to write: refused
// with the input's name, whatever the name of the output it is.
static void refuse_output_as_input(const run_options& options, os_file file, const char* path) {
    const char* outputs[] = {"stat.txt", "stat.pcm", options.summary_path, options.plot_path};
    for (const char* output : outputs)
        if (output != nullptr && path_is_file(output, file)) fail(TEXT_NOT_OPENED, path, {file});
}

static const char* refusal_text(summary_verdict verdict) {
    switch (verdict) {
    case summary_other_window: return TEXT_OTHER_WINDOW;
    case summary_other_rate: return TEXT_OTHER_RATE;
    case summary_overflow: return TEXT_OVERFLOW;
    default: return TEXT_NOT_SUMMARY;
    }
}

static void add_summary_file(const run_options& options, const char* path) {
    static char text[SUMMARY_FILE_LIMIT + 1];
    os_file file = open_input(path);
    if (file == NO_FILE) fail(TEXT_NOT_OPENED, path, {});
    keep_messages_out_of(file);
    refuse_output_as_input(options, file, path);
    int64_t length = read_whole(file, text);
    close_file(file);
    if (length < 0) fail(TEXT_NOT_READ, path, {});
    if (length > static_cast<int64_t>(SUMMARY_FILE_LIMIT)) fail(TEXT_NOT_SUMMARY, path, {});
    summary_verdict verdict = add_summary(text, static_cast<size_t>(length));
    if (verdict != summary_added) fail(refusal_text(verdict), path, {});
}

int run_merge(const run_options& options, int argc, char** argv) {
    refuse_result_clashes(options, {}, NO_FILE);
    keep_messages_out_of_results(options);
    start_merge();
    for (int i = options.first_argument; i < argc; i++) add_summary_file(options, argv[i]);
    result_outputs results = open_result_outputs(options, {});
    write_results(options, results);
    show_written(summary.kept_frames);
    return 0;
}
