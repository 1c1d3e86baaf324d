#include <cstring>

#include "frames/frames.h"
#include "stats/stats.h"
#include "stats/window_lanes.h"

int64_t sum1[WINDOW_CAPACITY];
int64_t sum2[WINDOW_CAPACITY];
int64_t sign1[WINDOW_CAPACITY];
int64_t sign2[WINDOW_CAPACITY];
int window_length = 0;

// Events are gathered in batches; each batch is summed in 32-bit lanes and
// then added to the 64-bit sums.
constexpr int EVENT_BATCH = 256;

// Kept index at which each batched event's window starts.
static int64_t batch_starts[EVENT_BATCH];
static int batch_count = 0;

static void add_positions(int first) {
    lane_sums lanes;
    add_window_lanes(frame_buffer, batch_starts, batch_count, first, &lanes);
    int used = window_length - first < LANES ? window_length - first : LANES;
    for (int lane = 0; lane < used; lane++) {
        sum1[first + lane] += lanes.total1[lane];
        sum2[first + lane] += lanes.total2[lane];
        sign1[first + lane] += batch_count + 2 * int64_t{lanes.minus1[lane]};
        sign2[first + lane] += batch_count + 2 * int64_t{lanes.minus2[lane]};
    }
}

static void add_batch() {
    for (int first = 0; first < window_length; first += LANES) add_positions(first);
    batch_count = 0;
}

// True when any of the 16 frames from `frames` on has EVENT_FLAG. Events
// are rare in most recordings: testing 16 frames at once skips the quiet
// stretches at memory speed.
static bool any_event_among_16(const uint32_t* frames) {
    uint32_t any = 0;
    for (int i = 0; i < 16; i++) any |= frames[i];
    return (any & EVENT_FLAG) != 0;
}

void accumulate_events(int ofs_to, int ofs_after) {
    window_length = ofs_to + ofs_after;
    memset(sum1, 0, sizeof sum1);
    memset(sum2, 0, sizeof sum2);
    memset(sign1, 0, sizeof sign1);
    memset(sign2, 0, sizeof sign2);
    batch_count = 0;
    // Qualifying indices: ofs_to < v < kept_count - ofs_after.
    int64_t end = kept_count - ofs_after;
    for (int64_t v = ofs_to + 1; v < end; v++) {
        if (v + 16 <= end && !any_event_among_16(frame_buffer + v)) {
            v += 15;
            continue;
        }
        if ((frame_buffer[v] & EVENT_FLAG) == 0) continue;
        batch_starts[batch_count++] = v - ofs_to;
        if (batch_count == EVENT_BATCH) add_batch();
    }
    add_batch();
}
