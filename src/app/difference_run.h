// kordanix --difference [--summary FILE] [--plot FILE] [--table FILE]
// MINUEND SUBTRAHEND: the difference of two summaries of the same window,
// rate and settings (results/difference.h), written only to the files the
// options name.
#pragma once

#include "app/options.h"

// Reads and checks both summaries, then writes the results. Returns the
// exit status; a failure ends the process.
int run_difference(const run_options& options, char** argv);
