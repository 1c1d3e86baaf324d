#include "app/run_end.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "app/progress.h"
#include "app/run_files.h"
#include "console/abandon.h"
#include "console/messages.h"

void show_written(int64_t kept_count) {
    char count_text[24];
    snprintf(count_text, sizeof count_text, "%" PRId64, kept_count);
    end_progress();
    show_message(TEXT_WRITTEN, count_text);
}

// The run writes nothing more: each output is emptied or complete by now,
// and is no longer cut when a signal ends the process during the key wait.
// The outputs that a refused run created are removed.
void fail(const char* text, const char* argument, std::initializer_list<os_file> open_files) {
    release_outputs();
    remove_created_outputs();
    end_progress();
    show_message(text, argument);
    abandon_run(open_files);
}

void fail_emptying(const char* text, const char* argument, std::initializer_list<os_file> outputs) {
    for (os_file file : outputs)
        if (file != NO_FILE) truncate_file(file);
    fail(text, argument, outputs);
}

void refuse(const char* text, const char* argument) {
    show_message(text, argument);
    exit(1);
}
