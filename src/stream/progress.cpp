/*
 * Draws a progress line on standard error, only when it is a terminal: not before a second after
 * start_progress, then at most every 250 ms, and end_progress erases it. All calls share the
 * static state that start_progress sets, so it must come first.
 */
#include "stream/progress.h"

#include <chrono>
#include <cstdio>

#include "platform/platform.h"

typedef std::chrono::steady_clock progress_clock;

constexpr auto FIRST_SHOW = std::chrono::seconds(1);
constexpr auto REDRAW_EVERY = std::chrono::milliseconds(250);
constexpr int LINE_LIMIT = 80;

static bool wanted = false;
static bool shown = false;
static progress_clock::time_point started;
static progress_clock::time_point next_draw;

void start_progress() {
    wanted = is_terminal(standard_error());
    shown = false;
    started = progress_clock::now();
    next_draw = started + FIRST_SHOW;
}

static void draw(int64_t bytes_read, int64_t length, double seconds) {
    constexpr double MIB = 1024.0 * 1024.0;
    char line[LINE_LIMIT];
    // With a known length this shows the share read, so 50 MiB of 200 gives 25%; a length of 0 or
    // less, as from a pipe, shows the MiB read instead.
    int size = length > 0 ? snprintf(line, sizeof line, "\r%3d%%  %.0f MiB/s ",
                                     static_cast<int>(bytes_read * 100 / length), bytes_read / MIB / seconds)
                          : snprintf(line, sizeof line, "\r%.0f MiB  %.0f MiB/s ", bytes_read / MIB,
                                     bytes_read / MIB / seconds);
    // snprintf returns the untruncated length, so a longer line is cut to the 79 characters the
    // buffer holds before its terminator.
    if (size > 0) write_text(standard_error(), line, static_cast<size_t>(size < LINE_LIMIT ? size : LINE_LIMIT - 1));
    shown = true;
}

void note_progress(int64_t bytes_read, int64_t length) {
    if (!wanted) return;
    progress_clock::time_point now = progress_clock::now();
    if (now < next_draw) return;
    next_draw = now + REDRAW_EVERY;
    draw(bytes_read, length, std::chrono::duration<double>(now - started).count());
}

void end_progress() {
    if (!shown) return;
    static const char blank[] = "\r                              \r";
    write_text(standard_error(), blank, sizeof blank - 1);
    shown = false;
}
