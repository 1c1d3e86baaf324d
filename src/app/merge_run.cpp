#include "app/merge_run.h"

#include <cstring>

#include "app/output_files.h"
#include "app/run_end.h"
#include "app/run_files.h"
#include "console/messages.h"
#include "results/across.h"
#include "results/difference.h"
#include "results/summary.h"
#include "results/summary_reader.h"

// The summary being read, through read_summary_piece.
static os_file summary_being_read = NO_FILE;

static int64_t read_summary_piece(char* out, size_t size) { return read_some(summary_being_read, out, size); }
static bool rewind_summary() { return rewind_regular_file(summary_being_read); }

static const char* refusal_text(summary_verdict verdict) {
    switch (verdict) {
    case summary_other_window: return TEXT_OTHER_WINDOW;
    case summary_other_rate: return TEXT_OTHER_RATE;
    case summary_other_settings: return TEXT_OTHER_SETTINGS;
    case summary_overflow: return TEXT_OVERFLOW;
    case summary_no_events: return TEXT_NO_EVENTS;
    case summary_difference: return TEXT_DIFFERENCE_SUMMARY;
    case summary_not_read: return TEXT_NOT_READ;
    default: return TEXT_NOT_SUMMARY;
    }
}

// The last summary read: a merged total that leaves 64 bits names it.
static const char* last_summary = nullptr;

void add_summary_file(const run_options& options, const char* path) {
    last_summary = path;
    os_file file = open_input(path);
    if (file == NO_FILE) fail(TEXT_NOT_OPENED, path, {});
    keep_messages_out_of(file);
    refuse_result_file_as_input(options, file, path);
    if (!first_reading_of(file)) fail(TEXT_SUMMARY_TWICE, path, {file});
    summary_being_read = file;
    // A regular file can be read again: a long window's positions need not
    // be held while the rest of it is checked.
    bool can_rewind = regular_file_length(file) >= 0;
    summary_verdict verdict = add_summary_from(read_summary_piece, can_rewind ? rewind_summary : nullptr);
    close_file(file);
    if (verdict != summary_added) fail(refusal_text(verdict), path, {});
}

// The names of a list, NUL-separated, read through a fixed buffer of
// pieces: any number of them in the same memory. The last name may end
// without a NUL.
constexpr size_t NAME_LIMIT = 32 * 1024;
constexpr size_t LIST_PIECE = 64 * 1024;

// Adds the complete names in names[0, used) and returns where the
// incomplete one after them begins. An empty name refuses the list.
static size_t add_complete_names(const run_options& options, char* names, size_t used, os_file list) {
    size_t start = 0;
    for (char* end; (end = static_cast<char*>(memchr(names + start, '\0', used - start))) != nullptr;) {
        if (end == names + start) fail(TEXT_NOT_OPENED, options.files0_path, {list});
        add_summary_file(options, names + start);
        start = static_cast<size_t>(end - names) + 1;
    }
    return start;
}

static void add_listed_summaries(const run_options& options) {
    static char names[NAME_LIMIT + LIST_PIECE + 1];
    const char* list_path = options.files0_path;
    // The list is an input, never one of the outputs: found by name before
    // it is opened (a FIFO is not waited on), and by what it is once open.
    bool from_input = strcmp(list_path, "-") == 0;
    if (!from_input) refuse_result_name_as_input(options, list_path);
    os_file list = from_input ? standard_input() : open_input(list_path);
    if (list == NO_FILE) fail(TEXT_NOT_OPENED, list_path, {});
    keep_messages_out_of(list);
    refuse_result_file_as_input(options, list, list_path);
    size_t used = 0;
    bool named = false;  // a complete name has been added
    for (int64_t got; (got = read_some(list, names + used, LIST_PIECE)) != 0;) {
        if (got < 0) fail(TEXT_NOT_READ, list_path, {list});
        used += static_cast<size_t>(got);
        size_t rest = add_complete_names(options, names, used, list);
        named = named || rest > 0;
        memmove(names, names + rest, used - rest);
        used -= rest;
        if (used > NAME_LIMIT) fail(TEXT_NOT_OPENED, list_path, {list});
    }
    names[used] = '\0';  // the last name, without its NUL
    if (used > 0) add_summary_file(options, names);
    else if (!named) fail(TEXT_NOT_OPENED, list_path, {list});
    if (!from_input) close_file(list);
}

// Every summary is read and checked before any output is opened; then all
// of them are emptied at once and written.
int run_merge(const run_options& options, int argc, char** argv) {
    refuse_result_clashes(options, {}, NO_FILE);
    keep_messages_out_of_results(options);
    start_merge();
    if (options.across) start_across();
    for (int i = options.first_argument; i < argc; i++) add_summary_file(options, argv[i]);
    if (options.files0_path != nullptr) add_listed_summaries(options);
    if (finish_merge() != summary_added) fail(TEXT_OVERFLOW, last_summary, {});
    if (options.across) finish_across();
    result_outputs outputs = open_result_outputs(options, !difference_result, {});
    guard_result_outputs(outputs);
    empty_result_outputs(options, outputs);
    write_results(options, outputs);
    show_written(difference_result ? sides_kept_frames() : summary.kept_frames);
    return 0;
}
