// Outputs being written, cut to length 0 when a signal ends the process:
// an interrupted run leaves no shorter output that looks complete.
#include <atomic>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/signals.h"
#include "platform/posix/worker.h"

constexpr int GUARD_SLOTS = 16;

// Descriptor + 1 of each guarded output, 0 for a free slot: the handler
// and the worker's writes read them at any moment, so each is lock-free
// and written whole.
static std::atomic<int> guarded[GUARD_SLOTS];
static_assert(std::atomic<int>::is_always_lock_free);

// ftruncate, nanosleep, lock-free atomics and the signal calls are safe in
// a handler. The worker, if one runs, stops writing first. With no output
// guarded it only ends the process, as the signal's default action would.
static void cut_and_end(int signal_number) {
    stop_worker_writes();
    for (int i = 0; i < GUARD_SLOTS; i++) {
        int fd = guarded[i].load() - 1;
        if (fd >= 0) ftruncate(fd, 0);
    }
    end_by_signal(signal_number);
}

static bool is_regular(int fd) {
    struct stat status;
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

bool is_guarded_output(int fd) {
    for (int i = 0; i < GUARD_SLOTS; i++)
        if (guarded[i].load() == fd + 1) return true;
    return false;
}

// The handler is set once, at start, so that guarding and releasing an
// output costs no system call.
void guard_outputs_from_start() { catch_ending_signals_from_start(cut_and_end); }

void guard_output(os_file file) {
    int fd = static_cast<int>(file);
    if (!is_regular(fd)) return;
    for (int i = 0; i < GUARD_SLOTS; i++)
        if (guarded[i].load() == 0) {
            guarded[i].store(fd + 1);
            return;
        }
}

void release_output(os_file file) {
    for (int i = 0; i < GUARD_SLOTS; i++)
        if (guarded[i].load() == static_cast<int>(file) + 1) {
            guarded[i].store(0);
            return;
        }
}

void release_outputs() {
    for (int i = 0; i < GUARD_SLOTS; i++) guarded[i].store(0);
}
