// The key wait on the controlling terminal: non-canonical mode without
// echo or signal keys for one key, then the terminal's own mode again.
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/keywait.h"
#include "platform/posix/signals.h"

// Bytes of one key arrive together; a gap this long ends the key. An
// escape sequence may arrive in pieces some milliseconds apart, so each
// piece restarts the gap.
constexpr int KEY_TAIL_MS = 50;

static int console_fd = -1;
static struct termios saved_mode;

void open_console_input() { console_fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

// While the terminal is in key mode, a signal that ends the process puts
// the terminal's mode back first. A signal ignored at start stays ignored.
static void restore_and_end(int signal_number) {
    tcsetattr(console_fd, TCSANOW, &saved_mode);
    end_by_signal(signal_number);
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
    catch_ending_signals(restore_and_end);
    if (tcsetattr(console_fd, TCSANOW, &key_mode) == 0 && read_key_byte()) drain_key_tail();
    tcsetattr(console_fd, TCSAFLUSH, &saved_mode);
    release_ending_signals();
}
