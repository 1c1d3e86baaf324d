// The worker thread's writes against a handler that cuts the outputs: the
// handler runs on the first thread, so without this the worker could write
// again after the cut, before the process ends.
#pragma once

// Around each write call to `fd`: on the worker thread, for an output
// that a handler cuts (a guarded regular file), once the writes are
// stopped, the write is never made and the worker waits for the process
// to end. Nothing on the first thread, nor for anything that is never cut
// (a pipe, a device): a handler need not wait for such a write, which a
// stalled reader may hold for good.
void worker_write_starts(int fd);
void worker_write_ends();

// From a handler: returns once the worker is between writes to the outputs
// it cuts and writes to them no more. Such a write (to a regular file) ends
// soon; it is waited for a second at most.
void stop_worker_writes();

// True while `fd` is an output that a signal cuts (outputs.cpp).
bool is_guarded_output(int fd);
