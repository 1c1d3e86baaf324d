// Statistics mode on two threads: the run's thread reads, filters, writes
// FILE_OUT and shows progress; a worker sums the windows and makes the
// marker frames, which whichever thread is free writes to FILE_OBN. They
// hand groups of pieces over through a ring of slots, each with room for
// the window's history in front.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "stream/piece_step.h"

// Allocates the slots for the current piece size and starts the worker;
// false, with nothing left allocated, when either cannot be had (the run
// then streams on one thread).
bool start_stream_worker(os_file file_obn);

// Streams the whole input, as stream_frames does in statistics mode; the
// worker has ended and the slots are released when it returns. Reading has
// started.
stream_outcome stream_with_worker(os_file file_out, int64_t* kept_total);
