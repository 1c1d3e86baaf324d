#include "app/difference_run.h"

#include "app/merge_run.h"
#include "app/output_files.h"
#include "app/run_end.h"
#include "console/messages.h"
#include "results/difference.h"
#include "results/summary.h"
#include "results/summary_reader.h"

// Each side is read as a merge of one summary and taken; the subtrahend
// must have the minuend's window, rate and settings. Both are read and
// checked before any output is opened.
int run_difference(const run_options& options, char** argv) {
    refuse_result_clashes(options, {}, NO_FILE);
    keep_messages_out_of_results(options);
    start_merge();
    for (int side = 0; side < 2; side++) {
        const char* path = argv[options.first_argument + side];
        if (side == 1) start_next_side();
        add_summary_file(options, path);
        if (finish_merge() != summary_added) fail(TEXT_OVERFLOW, path, {});
        if (summary.events == 0) fail(TEXT_NO_EVENTS, path, {});
        take_side(side);
    }
    finish_difference();
    result_outputs outputs = open_result_outputs(options, false, {});
    guard_result_outputs(outputs);
    empty_result_outputs(options, outputs);
    write_results(options, outputs);
    show_written(sides_kept_frames());
    return 0;
}
