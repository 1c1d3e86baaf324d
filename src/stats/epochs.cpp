// The windows a researcher averages: the options that decide, event by
// event, which windows are summed (none over a dropout, none beyond an
// amplitude limit) and with which values (channel 1 without its flags),
// and the sums that correct each window by its own baseline.
#include "stats/epochs.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "frames/frames.h"

epoch_settings epochs = {false, false, {0, 0}, false};
int64_t skipped_for_dropout = 0;
int64_t skipped_for_amplitude = 0;
int64_t baseline_sum[2];
square_total baseline_squares[2];
product_total products1[WINDOW_CAPACITY];
product_total products2[WINDOW_CAPACITY];

bool asks_epochs(const epoch_settings& settings) {
    return settings.clear_flags || settings.contiguous || settings.reject[0] > 0 || settings.reject[1] > 0 ||
           settings.baseline;
}

static int epoch_before = 0;  // ofs_to
static int epoch_length = 0;  // window_length

// Sample times baseline sum of the batch's windows, per position. Each
// product is a whole number of at most 2^15 * 2^22, and a batch of 256
// windows sums to less than 2^46: well inside the 2^53 that a double holds
// exactly, so these sums are exact on every processor, and the loop that
// makes them runs on vector units that multiply doubles but not 64-bit
// integers.
static double batch_products[2][WINDOW_CAPACITY];

// With --contiguous: for kept index k, ring[k & mask] holds the unkept
// frames of the recording before kept frame k. The ring holds a piece and
// the history before it, so a window's first and last frames are both
// there: the window spans a dropout when their counts differ.
static std::vector<int64_t> dropout_ring;
static uint64_t ring_mask = 0;
static int64_t kept_noted = 0;  // kept frames whose dropout count is noted
static int64_t unkept_seen = 0;

void clear_epoch_sums() {
    skipped_for_dropout = skipped_for_amplitude = 0;
    memset(baseline_sum, 0, sizeof baseline_sum);
    memset(baseline_squares, 0, sizeof baseline_squares);
    memset(products1, 0, sizeof products1);
    memset(products2, 0, sizeof products2);
    memset(batch_products, 0, sizeof batch_products);
}

void start_epochs(const epoch_settings& settings, int ofs_to, int ofs_after) {
    epochs = settings;
    epoch_before = ofs_to;
    epoch_length = ofs_to + ofs_after;
    clear_epoch_sums();
    kept_noted = unkept_seen = 0;
    if (!settings.contiguous) return;
    uint64_t slots = std::bit_ceil(KEPT_HISTORY + DROPOUT_PIECES_AHEAD * (piece_bytes / sizeof(uint32_t)) + 1);
    dropout_ring.assign(slots, 0);
    ring_mask = slots - 1;
}

// Without a branch, which a recording of randomly kept frames would
// mispredict half the time: every frame writes the next kept frame's slot,
// and only a kept frame moves on to the slot after it.
void note_dropouts(const uint32_t* frames, int64_t count) {
    if (!epochs.contiguous) return;
    int64_t* ring = dropout_ring.data();
    uint64_t kept = static_cast<uint64_t>(kept_noted), unkept = static_cast<uint64_t>(unkept_seen);
    for (int64_t i = 0; i < count; i++) {
        uint64_t keeps = frames[i] & KEEP_FLAG;
        ring[kept & ring_mask] = static_cast<int64_t>(unkept);
        kept += keeps;
        unkept += 1 - keeps;
    }
    kept_noted = static_cast<int64_t>(kept);
    unkept_seen = static_cast<int64_t>(unkept);
}

static bool spans_dropout(int64_t first_kept) {
    if (epoch_length < 2) return false;
    int64_t last_kept = first_kept + epoch_length - 1;
    return dropout_ring[static_cast<uint64_t>(first_kept) & ring_mask] !=
           dropout_ring[static_cast<uint64_t>(last_kept) & ring_mask];
}

static int channel1_of(uint32_t frame) { return static_cast<int16_t>(frame & 0xFFFF); }
static int channel2_of(uint32_t frame) { return static_cast<int16_t>(frame >> 16); }

// The window as it is summed: channel 1 without KEEP_FLAG and EVENT_FLAG
// when asked (clearing them lowers the value and never changes its sign).
static void copy_window(uint32_t* copy, const uint32_t* window) {
    uint32_t cleared = epochs.clear_flags ? ~(KEEP_FLAG | EVENT_FLAG) : ~0u;
    for (int j = 0; j < epoch_length; j++) copy[j] = window[j] & cleared;
}

// Plain minimum and maximum loops over 16-bit values, which compilers
// turn into vector instructions.
static bool beyond_limit(const uint32_t* copy) {
    if (epochs.reject[0] == 0 && epochs.reject[1] == 0) return false;
    if (epoch_length == 0) return false;
    int16_t low1 = 32767, high1 = -32768, low2 = 32767, high2 = -32768;
    for (int j = 0; j < epoch_length; j++) {
        int16_t a = static_cast<int16_t>(copy[j] & 0xFFFF), b = static_cast<int16_t>(copy[j] >> 16);
        low1 = std::min(low1, a), high1 = std::max(high1, a);
        low2 = std::min(low2, b), high2 = std::max(high2, b);
    }
    return (epochs.reject[0] > 0 && high1 - low1 > epochs.reject[0]) ||
           (epochs.reject[1] > 0 && high2 - low2 > epochs.reject[1]);
}

static void add_baseline(const uint32_t* copy) {
    int64_t before1 = 0, before2 = 0;
    for (int j = 0; j < epoch_before; j++) before1 += channel1_of(copy[j]), before2 += channel2_of(copy[j]);
    baseline_sum[0] += before1;
    baseline_sum[1] += before2;
    baseline_squares[0] += static_cast<square_total>(before1 * before1);
    baseline_squares[1] += static_cast<square_total>(before2 * before2);
    double weight1 = static_cast<double>(before1), weight2 = static_cast<double>(before2);
    for (int j = 0; j < epoch_length; j++) {
        batch_products[0][j] += static_cast<double>(channel1_of(copy[j])) * weight1;
        batch_products[1][j] += static_cast<double>(channel2_of(copy[j])) * weight2;
    }
}

bool take_epoch(const uint32_t* window, int64_t first_kept, uint32_t* copy) {
    if (epochs.contiguous && spans_dropout(first_kept)) {
        skipped_for_dropout++;
        return false;
    }
    copy_window(copy, window);
    if (beyond_limit(copy)) {
        skipped_for_amplitude++;
        return false;
    }
    if (epochs.baseline) add_baseline(copy);
    return true;
}

void fold_epoch_batch() {
    if (!epochs.baseline) return;
    for (int j = 0; j < epoch_length; j++) {
        products1[j] += static_cast<product_total>(batch_products[0][j]);
        products2[j] += static_cast<product_total>(batch_products[1][j]);
    }
    memset(batch_products, 0, sizeof batch_products);
}
