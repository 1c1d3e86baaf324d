// The result files, written whole once the run's sums are final: stat.txt
// and stat.pcm in the current directory, and the summary, the plot and the
// table that the options ask for.
#pragma once

#include <initializer_list>

#include "app/options.h"
#include "platform/platform.h"

// The result files in the order they are written.
enum result_file { stat_table_file, stat_waveform_file, summary_file, plot_file, table_file, RESULT_FILE_COUNT };

// Each result file's output once opened; NO_FILE until then, and for those
// the options do not ask for.
struct result_outputs {
    os_file files[RESULT_FILE_COUNT];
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

// Refuses ("не открыт" with `path`) an input that is one of the result
// files the run will write, by whatever name.
void refuse_result_file_as_input(const run_options& options, os_file file, const char* path);

// Refuses ("не открыт" with `path`) an input not yet opened that names one
// of the result files the run will write, found by name: a FIFO is refused
// before the run waits on it.
void refuse_result_name_as_input(const run_options& options, const char* path);

// Routes messages around every result file that exists already: a merge
// opens them only once every summary is read.
void keep_messages_out_of_results(const run_options& options);

// Opens the files the options name (the summary, the plot, the table);
// with `with_reports`, stat.txt and stat.pcm too. Refused, too, when one of
// the options' files is stat.txt or stat.pcm.
result_outputs open_result_outputs(const run_options& options, bool with_reports, std::initializer_list<os_file> open_files);

// Guards every opened result file until it is written, then (once the
// run's other outputs are guarded too) empties them, so that a run that
// fails or is interrupted from here on leaves them empty, never an earlier
// run's bytes.
void guard_result_outputs(const result_outputs& outputs);
void empty_result_outputs(const run_options& options, const result_outputs& outputs);

// Writes stat.txt and stat.pcm from the sums (opening them now, when they
// are not open yet), then the files of the options. Each failure ends the
// run ("не открыт", "не записан"); the files written before it stay
// complete, and those not yet written stay empty.
void write_results(const run_options& options, result_outputs outputs);
