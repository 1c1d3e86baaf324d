// kordanix --merge [--summary FILE] [--plot FILE] SUMMARY...: the exact
// sums and counts of many runs' summaries added into the results one run
// with those sums would write; with --across, each summary one unit of a
// grand average beside them (results/across.h).
#pragma once

#include "app/options.h"

// Reads and adds every summary named from argv[options.first_argument] on,
// then writes the results. Every summary is read and checked before any
// file is written, and none is held once added: memory stays the same
// whatever their number. Returns the exit status; a failure ends the
// process.
int run_merge(const run_options& options, int argc, char** argv);

// Reads, checks and adds one summary (summary_reader.h). Its messages never
// go into it, and the same file given twice, by whatever names, is refused
// the second time; any refusal ends the run, naming the file.
void add_summary_file(const run_options& options, const char* path);
