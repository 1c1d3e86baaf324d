// The key wait on the controlling terminal: non-canonical mode without
// echo or signal keys for one key, then the terminal's own mode again.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/keywait.h"

// Bytes of one key arrive together; a gap this long ends the key. An
// escape sequence may arrive in pieces some milliseconds apart, so each
// piece restarts the gap.
constexpr int KEY_TAIL_MS = 50;

static int console_fd = -1;
static struct termios saved_mode;

// Every signal whose default action ends the process: while the terminal
// is in key mode, each of them restores it first.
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
constexpr int SIGNAL_SLOTS = 128;  // room for the fixed ones and every real-time signal
static int guarded[SIGNAL_SLOTS];
static struct sigaction saved_actions[SIGNAL_SLOTS];
static int guarded_count = 0;

void open_console_input() { console_fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

static void restore_and_reraise(int signal_number) {
    tcsetattr(console_fd, TCSANOW, &saved_mode);
    signal(signal_number, SIG_DFL);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    raise(signal_number);
}

// Guards a signal unless it is ignored: an ignored signal ends nothing.
static void guard(int signal_number, const struct sigaction& action) {
    struct sigaction before;
    if (guarded_count == SIGNAL_SLOTS || sigaction(signal_number, nullptr, &before) != 0) return;
    if (before.sa_handler == SIG_IGN) return;
    sigaction(signal_number, &action, &saved_actions[guarded_count]);
    guarded[guarded_count++] = signal_number;
}

static void guard_signals() {
    struct sigaction action {};
    action.sa_handler = restore_and_reraise;
    sigemptyset(&action.sa_mask);
    guarded_count = 0;
    for (int i = 0; i < FIXED_SIGNAL_COUNT; i++) guard(ending_signals[i], action);
    for (int s = SIGRTMIN; s <= SIGRTMAX; s++) guard(s, action);
}

static void release_signals() {
    for (int i = 0; i < guarded_count; i++) sigaction(guarded[i], &saved_actions[i], nullptr);
    guarded_count = 0;
}

// Reads one byte; false on end of input or an error.
static bool read_key_byte() {
    char byte;
    for (;;) {
        ssize_t got = read(console_fd, &byte, 1);
        if (got == 1) return true;
        if (got < 0 && errno == EINTR) continue;
        return false;
    }
}

// Consumes the rest of a key that sends several bytes.
static void drain_key_tail() {
    struct pollfd ready {console_fd, POLLIN, 0};
    char tail[64];
    while (poll(&ready, 1, KEY_TAIL_MS) == 1 && (ready.revents & POLLIN) != 0)
        if (read(console_fd, tail, sizeof tail) <= 0) break;
}

// A process in the background would be stopped by the terminal when it
// changes the terminal's mode: only the foreground waits.
static bool in_foreground() { return tcgetpgrp(console_fd) == getpgrp(); }

void wait_key() {
    if (console_fd < 0 || !in_foreground() || tcgetattr(console_fd, &saved_mode) != 0) return;
    struct termios key_mode = saved_mode;
    key_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    key_mode.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    key_mode.c_cc[VMIN] = 1;
    key_mode.c_cc[VTIME] = 0;
    guard_signals();
    if (tcsetattr(console_fd, TCSANOW, &key_mode) == 0 && read_key_byte()) drain_key_tail();
    tcsetattr(console_fd, TCSAFLUSH, &saved_mode);
    release_signals();
}
