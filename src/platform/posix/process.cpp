// Preparing the process on POSIX systems before the run opens any file.
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/encoding.h"
#include "platform/posix/keywait.h"
#include "platform/posix/signals.h"

// A launcher may start the tool with standard streams closed; the first
// file the run opens would then take their place and receive messages.
static void fill_closed_standard_streams() {
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) < 0) {
            int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (null_fd >= 0 && null_fd != fd) close(null_fd);  // cannot happen: fd is the lowest free one
        }
}

void start_platform() {
    fill_closed_standard_streams();
    select_output_encoding();
    open_console_input();
    // Before the tool sets any action itself: the handler that cuts the
    // outputs is set with what was ignored at start noted.
    guard_outputs_from_start();
    // A closed pipe on an output, and a write beyond the file-size limit
    // (ulimit -f), are write errors the run reports (EPIPE, EFBIG), not
    // signals that kill it.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}
