// The worker thread's writes against a handler that cuts the outputs: the
// handler runs on the first thread, so without this the worker could write
// again after the cut, before the process ends.
#pragma once

// Around each write call: on the worker thread, once the writes are
// stopped, the write is never made and the worker waits for the process
// to end. Nothing on the first thread.
void worker_write_starts();
void worker_write_ends();

// From a handler: returns once the worker is between writes and writes no
// more. A write to a regular file ends soon; one to a pipe that does not
// drain is waited for a second at most (a pipe is never cut).
void stop_worker_writes();
