#include "platform/posix/signals.h"

#include <csignal>

// Every signal whose default action ends the process, but SIGPIPE, which
// the tool ignores for good: a broken pipe is a write error of the run.
static const int ending_signals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                                     SIGPROF, SIGXCPU, SIGXFSZ,   SIGABRT, SIGTRAP, SIGSYS,
                                     SIGSEGV, SIGBUS,  SIGFPE,    SIGILL,
#ifdef SIGPWR
                                     SIGPWR,
#endif
#ifdef SIGSTKFLT
                                     SIGSTKFLT,
#endif
#ifdef SIGPOLL
                                     SIGPOLL,
#endif
};
constexpr int FIXED_SIGNAL_COUNT = sizeof ending_signals / sizeof ending_signals[0];
constexpr int SIGNAL_SLOTS = 128;  // above every signal number: the fixed ones and every real-time one

static bool ignored_at_start[SIGNAL_SLOTS];
static int caught[SIGNAL_SLOTS];
static struct sigaction saved_actions[SIGNAL_SLOTS];
static int caught_count = 0;

static struct sigaction action_of(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigfillset(&action.sa_mask);  // the first signal that arrives decides how the process ends
    return action;
}

// Calls `each` with every ending signal that has a slot, while every signal
// is held off: one that arrives meanwhile waits for the actions set.
static void for_each_ending_signal(void (*each)(int, const struct sigaction&), const struct sigaction& action) {
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &before);
    for (int i = 0; i < FIXED_SIGNAL_COUNT; i++)
        if (ending_signals[i] < SIGNAL_SLOTS) each(ending_signals[i], action);
    for (int s = SIGRTMIN; s <= SIGRTMAX && s < SIGNAL_SLOTS; s++) each(s, action);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

// One call sets the handler and tells the action it had: an ignored signal
// gets its action back, which also discards it if it arrived in between.
static void catch_from_start(int signal_number, const struct sigaction& action) {
    struct sigaction before;
    if (sigaction(signal_number, &action, &before) != 0 || before.sa_handler != SIG_IGN) return;
    ignored_at_start[signal_number] = true;
    sigaction(signal_number, &before, nullptr);
}

void catch_ending_signals_from_start(void (*handler)(int)) { for_each_ending_signal(catch_from_start, action_of(handler)); }

static void catch_one(int signal_number, const struct sigaction& action) {
    if (caught_count == SIGNAL_SLOTS || ignored_at_start[signal_number]) return;
    if (sigaction(signal_number, &action, &saved_actions[caught_count]) == 0) caught[caught_count++] = signal_number;
}

void catch_ending_signals(void (*handler)(int)) {
    release_ending_signals();
    for_each_ending_signal(catch_one, action_of(handler));
}

void release_ending_signals() {
    for (int i = 0; i < caught_count; i++) sigaction(caught[i], &saved_actions[i], nullptr);
    caught_count = 0;
}

void end_by_signal(int signal_number) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(signal_number);
}
