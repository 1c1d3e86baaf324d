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

static bool is_ignored(int signal_number) {
    struct sigaction now;
    return sigaction(signal_number, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

static void note(int signal_number) {
    if (signal_number < SIGNAL_SLOTS) ignored_at_start[signal_number] = is_ignored(signal_number);
}

void note_signals_at_start() {
    for (int i = 0; i < FIXED_SIGNAL_COUNT; i++) note(ending_signals[i]);
    for (int s = SIGRTMIN; s <= SIGRTMAX; s++) note(s);
}

static void catch_one(int signal_number, const struct sigaction& action, bool skip_ignored_now) {
    if (signal_number >= SIGNAL_SLOTS || caught_count == SIGNAL_SLOTS || ignored_at_start[signal_number]) return;
    if (skip_ignored_now && is_ignored(signal_number)) return;
    if (sigaction(signal_number, &action, &saved_actions[caught_count]) == 0) caught[caught_count++] = signal_number;
}

// Every other signal is held off while a handler runs: the first one that
// arrives decides how the process ends.
void catch_ending_signals(void (*handler)(int), bool skip_ignored_now) {
    release_ending_signals();
    struct sigaction action {};
    action.sa_handler = handler;
    sigfillset(&action.sa_mask);
    for (int i = 0; i < FIXED_SIGNAL_COUNT; i++) catch_one(ending_signals[i], action, skip_ignored_now);
    for (int s = SIGRTMIN; s <= SIGRTMAX; s++) catch_one(s, action, skip_ignored_now);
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
