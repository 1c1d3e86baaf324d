// The worker thread: a POSIX thread with every signal blocked.
#include "platform/posix/worker.h"

#include <atomic>
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "platform/platform.h"

static pthread_t worker;
static void (*worker_body)() = nullptr;
static thread_local bool on_worker = false;

// Lock-free, so the handler may read and write them. Each side writes its
// own flag and then reads the other's: with sequentially consistent order
// at least one sees the other's, so a write is either waited for or never
// made.
static std::atomic<int> worker_writing{0};
static std::atomic<int> writes_stopped{0};
static_assert(std::atomic<int>::is_always_lock_free);

int usable_processors() {
    cpu_set_t usable;
    CPU_ZERO(&usable);
    if (sched_getaffinity(0, sizeof usable, &usable) == 0) return CPU_COUNT(&usable) > 0 ? CPU_COUNT(&usable) : 1;
    long online = sysconf(_SC_NPROCESSORS_ONLN);  // more processors than the set holds
    return online > 1 ? static_cast<int>(online) : 1;
}

// Named, so that the thread can be told apart (ps -L, /proc/PID/task).
static void* run_worker(void*) {
    on_worker = true;
    pthread_setname_np(pthread_self(), "kordanix worker");
    worker_body();
    pass_on_worker_signals();
    return nullptr;
}

// Each signal pending on the worker is taken off it and sent to the
// process, whose first thread has its handler. (A signal pending for the
// whole process is taken and sent again alike.)
void pass_on_worker_signals() {
    if (!on_worker) return;
    sigset_t pending;
    if (sigpending(&pending) != 0) return;
    timespec no_wait{0, 0};
    for (int signal_number = 1; signal_number < NSIG; signal_number++) {
        if (sigismember(&pending, signal_number) != 1) continue;
        sigset_t just_this;
        sigemptyset(&just_this);
        sigaddset(&just_this, signal_number);
        if (sigtimedwait(&just_this, nullptr, &no_wait) == signal_number) kill(getpid(), signal_number);
    }
}

// The new thread takes the creating thread's mask: every signal is blocked
// for the moment of its creation and then put back.
bool start_worker(void (*body)()) {
    worker_body = body;
    writes_stopped.store(0);
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    bool started = pthread_create(&worker, nullptr, run_worker, nullptr) == 0;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
}

void join_worker() { pthread_join(worker, nullptr); }

void worker_write_starts(int fd) {
    if (!on_worker || !is_guarded_output(fd)) return;
    worker_writing.store(1);
    if (writes_stopped.load() == 0) return;
    worker_writing.store(0);
    for (;;) pause();  // every signal is blocked here: the process ends around it
}

void worker_write_ends() {
    if (on_worker) worker_writing.store(0);
}

void stop_worker_writes() {
    writes_stopped.store(1);
    timespec millisecond{0, 1000000};
    for (int waited = 0; waited < 1000 && worker_writing.load() != 0; waited++) nanosleep(&millisecond, nullptr);
}
