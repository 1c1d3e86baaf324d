// A progress line on standard error for long runs, when it is a terminal:
// the share of the input read and the speed, or the MiB read from a pipe.
// Nothing at all when standard error is not a terminal.
#pragma once

#include <cstdint>

void start_progress();

// Notes the bytes read so far; redraws the line a few times a second once
// the run has taken more than a second.
void note_progress(int64_t bytes_read, int64_t length);

// Erases the line, if one is shown, before a message.
void end_progress();
