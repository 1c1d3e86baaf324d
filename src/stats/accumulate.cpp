#include <algorithm>
#include <cstring>

#include "frames/frames.h"
#include "stats/epochs.h"
#include "stats/event_scan.h"
#include "stats/shared_blocks.h"
#include "stats/stats.h"
#include "stats/window_lanes.h"

int64_t sum1[WINDOW_CAPACITY];
int64_t sum2[WINDOW_CAPACITY];
int64_t sign1[WINDOW_CAPACITY];
int64_t sign2[WINDOW_CAPACITY];
int window_length = 0;
square_total squares1[WINDOW_CAPACITY];
square_total squares2[WINDOW_CAPACITY];
int64_t qualifying_events = 0;
int64_t event_frames = 0;

static int window_before = 0;  // ofs_to
static int window_after = 0;   // ofs_after
static int64_t kept_seen = 0;  // kept frames of all pieces so far
static int64_t next_event = 0;  // kept index of the first frame not yet tested for an event
static int64_t carried = 0;    // frames of earlier pieces kept before the current one
static bool squares_wanted = false;  // sums of squares and event frames asked for
static bool epochs_wanted = false;   // windows decided event by event by the window options
static uint32_t summed_bits = ~0u;   // what of each frame is summed
// The event frames are counted where the scan finds them: those at kept
// indices ofs_to + 1 on that it has passed (with the window options,
// scanned_events; without, every one it found qualified), those at
// ofs_to or before (head_events), which it never scans, and those it has
// yet to reach, counted anew after each piece.
static int64_t scanned_events = 0;
static int64_t head_events = 0;

// Events are gathered in batches of EVENT_BATCH; each batch is summed in
// 32-bit lanes and then added to the 64-bit sums (and the sums of squares
// to the 128-bit ones).

// Where each batched event's window starts, counted from `batch_base`.
static int64_t batch_starts[EVENT_BATCH];
static int batch_count = 0;
static const uint32_t* batch_base = nullptr;

// Positions from `first` on that a block of LANES lanes covers.
static int lanes_used(int first) { return window_length - first < LANES ? window_length - first : LANES; }

// Inlined in both, so the plain one is as it was.
__attribute__((always_inline)) static inline void fold_lanes(int first, const lane_sums& lanes) {
    for (int lane = 0; lane < lanes_used(first); lane++) {
        sum1[first + lane] += lanes.total1[lane];
        sum2[first + lane] += lanes.total2[lane];
        sign1[first + lane] += batch_count + 2 * int64_t{lanes.minus1[lane]};
        sign2[first + lane] += batch_count + 2 * int64_t{lanes.minus2[lane]};
    }
}

static void add_positions(int first) {
    lane_sums lanes;
    add_window_lanes(batch_base, batch_starts, batch_count, first, summed_bits, &lanes);
    fold_lanes(first, lanes);
}

// With the baseline sums, the products of sample and baseline sum too.
static void add_positions_with_squares(int first, const window_weights* weights) {
    lane_sums lanes;
    lane_squares squares;
    if (weights != nullptr) {
        lane_products products;
        add_window_products(batch_base, batch_starts, batch_count, first, summed_bits, weights, &lanes, &squares,
                            &products);
        add_baseline_products(first, products);
    } else {
        add_window_squares(batch_base, batch_starts, batch_count, first, summed_bits, &lanes, &squares);
    }
    fold_lanes(first, lanes);
    for (int lane = 0; lane < lanes_used(first); lane++) {
        squares1[first + lane] += exact_square_sum(squares.wrapped1[lane], squares.high1[lane]);
        squares2[first + lane] += exact_square_sum(squares.wrapped2[lane], squares.high2[lane]);
    }
}

// The batch's weights with the baseline's products, for every block.
static const window_weights* batch_weights = nullptr;

static void add_block(int block) { add_positions(block * LANES); }
static void add_block_with_squares(int block) { add_positions_with_squares(block * LANES, batch_weights); }

// A batch worth less than this many window positions is summed by one
// thread: handing it to two would cost about as much as it saves.
constexpr int64_t SHARED_BATCH_POSITIONS = int64_t{1} << 16;

// One test a batch picks the kernel: the plain run's loop is as it was.
static void add_batch() {
    if (batch_count == 0) return;
    int blocks = (window_length + LANES - 1) / LANES;
    bool worth_sharing = int64_t{batch_count} * window_length >= SHARED_BATCH_POSITIONS;
    if (squares_wanted) {
        batch_weights = baseline_weights(batch_count);
        sum_blocks(blocks, worth_sharing, add_block_with_squares);
    } else {
        sum_blocks(blocks, worth_sharing, add_block);
    }
    qualifying_events += batch_count;
    batch_count = 0;
}

// Only the window's positions: nothing is summed beyond it, so the rest
// are 0 already, and the cost does not grow with the capacity.
void clear_window_sums() {
    auto positions = static_cast<size_t>(window_length);
    memset(sum1, 0, positions * sizeof sum1[0]);
    memset(sum2, 0, positions * sizeof sum2[0]);
    memset(sign1, 0, positions * sizeof sign1[0]);
    memset(sign2, 0, positions * sizeof sign2[0]);
    memset(squares1, 0, positions * sizeof squares1[0]);
    memset(squares2, 0, positions * sizeof squares2[0]);
    clear_epoch_sums(window_length);
}

void start_accumulation(int ofs_to, int ofs_after, bool with_squares, const epoch_settings& settings) {
    squares_wanted = with_squares;
    summed_bits = summed_bits_of(settings);
    window_before = ofs_to;
    window_after = ofs_after;
    clear_window_sums();  // those of the window summed before; the rest are 0
    window_length = ofs_to + ofs_after;
    qualifying_events = 0;
    event_frames = 0;
    scanned_events = 0;
    head_events = 0;
    kept_seen = 0;
    next_event = ofs_to + 1;  // an event at kept index v counts only when v > ofs_to
    carried = 0;
    batch_count = 0;
    start_epochs(settings, ofs_to, ofs_after, with_squares);
    epochs_wanted = epochs_decided_one_by_one();
}

// The windows found by one scan, which start at frames + starts[e]
// (frames[0] is kept index `base`): each window the options take joins
// the batch.
static void add_epochs(const uint32_t* frames, int64_t base, int64_t* starts, int count) {
    int taken = take_epochs(frames, base, starts, count);
    int limit = epoch_batch_limit();
    for (int e = 0; e < taken;) {
        int joining = std::min(taken - e, limit - batch_count);
        place_epochs(e, joining, batch_count);
        memcpy(batch_starts + batch_count, starts + e, static_cast<size_t>(joining) * sizeof(int64_t));
        batch_count += joining;
        e += joining;
        if (batch_count == limit) add_batch();
    }
}

// The events among kept indices [next_event, end) with the epoch options,
// a scan's worth at a time. `base` is the kept index of frames[0].
static void add_epoch_events(const uint32_t* frames, int64_t base, int64_t end) {
    batch_base = frames;
    int64_t starts[EVENT_BATCH];
    int64_t first_start = next_event - window_before - base;  // of the window of the event at next_event
    for (int64_t scanned = 0; scanned < end - next_event;) {
        int found = 0;
        scanned += scan_events(frames + (next_event - base) + scanned, end - next_event - scanned,
                               first_start + scanned, starts, &found, EVENT_BATCH);
        scanned_events += found;
        add_epochs(frames, base, starts, found);
    }
    add_batch();
}

// Adds the windows of the events among kept indices [next_event, end):
// the scan lists where their windows start straight into the batch.
static void add_events(const uint32_t* frames, int64_t base, int64_t end) {
    if (epochs_wanted) return add_epoch_events(frames, base, end);
    batch_base = frames;
    const uint32_t* from = frames + (next_event - base);
    int64_t count = end - next_event;
    int64_t first_start = next_event - window_before - base;  // of the window of the event at `from`
    for (int64_t scanned = 0; scanned < count;) {
        scanned += scan_events(from + scanned, count - scanned, first_start + scanned, batch_starts, &batch_count,
                               EVENT_BATCH);
        if (scanned < count) add_batch();
    }
    add_batch();
}

// Keeps before `next_kept` the frames that the windows of events not yet
// decided need: from kept index next_event - ofs_to on.
static void carry_history(const uint32_t* kept, int64_t count, uint32_t* next_kept) {
    int64_t needed = kept_seen - (next_event - window_before);
    if (needed < 0) needed = 0;
    memmove(next_kept - needed, kept + count - needed, static_cast<size_t>(needed) * sizeof(uint32_t));
    carried = needed;
}

// Counted in 32 bits, which vectorise twice as wide as 64: a piece holds
// far fewer than 2^32 frames.
static int64_t count_event_frames(const uint32_t* frames, int64_t count) {
    uint32_t events = 0;
    for (int64_t i = 0; i < count; i++) events += (frames[i] & EVENT_FLAG) >> 4;
    return events;
}

// Out of line, so accumulate_piece keeps the code it had without squares.
// `frames` is kept index `base`, and holds every frame from there on that
// the scan has not reached.
__attribute__((noinline)) static void count_events_unscanned(const uint32_t* frames, int64_t base) {
    int64_t scanned = epochs_wanted ? scanned_events : qualifying_events;
    int64_t unscanned = kept_seen - next_event;
    int64_t ahead = unscanned > 0 ? count_event_frames(frames + (next_event - base), unscanned) : 0;
    event_frames = head_events + scanned + ahead;
}

// The frames at kept index ofs_to or before, which no scan passes.
__attribute__((noinline)) static void count_head_events(const uint32_t* kept, int64_t count) {
    int64_t head = window_before + 1 - kept_seen;
    head_events += count_event_frames(kept, head < count ? head : count);
}

void accumulate_piece(uint32_t* kept, int64_t count, uint32_t* next_kept) {
    if (squares_wanted && kept_seen <= window_before) count_head_events(kept, count);
    int64_t base = kept_seen - carried;  // kept index of kept[-carried]
    kept_seen += count;
    // An event at v is decided once kept frame v + ofs_after has arrived.
    int64_t end = kept_seen - window_after;
    if (end > next_event) {
        add_events(kept - carried, base, end);
        next_event = end;
    }
    if (squares_wanted) count_events_unscanned(kept - carried, base);
    carry_history(kept, count, next_kept == nullptr ? kept : next_kept);
}
