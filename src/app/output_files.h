// The result files, written whole once the run's sums are final: stat.txt
// and stat.pcm in the current directory, and the summary and the plot that
// the options ask for.
#pragma once

#include <initializer_list>

#include "app/options.h"
#include "platform/platform.h"

// The summary and plot outputs of a run, opened before the run starts so
// that a clash refuses it, and written at its end; NO_FILE when not asked.
struct result_outputs {
    os_file summary;
    os_file plot;
};

// Opens an output without truncating it; refused ("не открыт") when it
// cannot be opened or is another file of the run. `open_files` are closed
// on the refusal.
os_file open_checked_output(const char* path, std::initializer_list<os_file> open_files);

// Refuses ("не открыт" with the option's file name) a file of the options
// that is the input, one of `outputs` (FILE_OUT, FILE_OBN), stat.txt,
// stat.pcm or another option's file. Found by name before any output is
// created, so that such a refusal creates and changes no file.
void refuse_result_clashes(const run_options& options, std::initializer_list<const char*> outputs, os_file file_in);

// Routes messages around every result file that exists already: a merge
// writes them only once every summary is read.
void keep_messages_out_of_results(const run_options& options);

// Opens the summary and plot outputs the options name; refused, too, when
// one of them is stat.txt or stat.pcm.
result_outputs open_result_outputs(const run_options& options, std::initializer_list<os_file> open_files);

// Writes stat.txt and stat.pcm from the sums, then the summary and the
// plot into their opened outputs. Each failure ends the run ("не открыт",
// "не записан"); the files written before it stay complete.
void write_results(const run_options& options, result_outputs outputs);
