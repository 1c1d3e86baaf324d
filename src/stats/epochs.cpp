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
#include "stats/epoch_kernels.h"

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

uint32_t summed_bits_of(const epoch_settings& settings) {
    return settings.clear_flags ? ~(KEEP_FLAG | EVENT_FLAG) : ~0u;
}

static int epoch_before = 0;  // ofs_to
static int epoch_length = 0;  // window_length
static uint32_t summed_bits = ~0u;
static bool baseline_kept = false;  // --baseline, and a result that shows it

// Per window of the batch being summed, its baseline sums as the weights of
// its samples' products.
static_assert(WEIGHTED_BATCH <= EVENT_BATCH);
static window_weights batch_weights;

// With --contiguous: bit k % 64 of word k / 64 of the ring is set when
// unkept frames of the recording lie between kept frames k - 1 and k. A
// window spans a dropout when a bit after its first frame's is set. The
// ring holds the history and the pieces noted ahead of the accumulation,
// on the thread that accumulates.
static std::vector<uint64_t> dropout_ring;
static uint64_t ring_word_mask = 0;
static int64_t kept_noted = 0;       // kept frames whose bit is in the ring
static uint64_t filling_word = 0;    // the bits of the ring word being filled, kept_noted % 64 of them
static bool last_frame_kept = true;  // of the recording so far
// Per 64 frames of a piece: their keep bits (noted by the keep filter),
// then their kept frames' dropout bits and how many are kept.
static std::vector<uint64_t> piece_keep_bits;
static std::vector<uint64_t> piece_dropouts;
static std::vector<uint8_t> piece_kept;

// The windows are decided in the order of their first frames, and a bit
// once noted stays, so the ring is searched forward only: each stretch of
// it once, however long the windows. What the searches found: the lowest
// bit from kept frame searched_from on (found_dropout), or none from there
// to searched_to (found_dropout -1).
static int64_t searched_from = 0;
static int64_t searched_to = -1;
static int64_t found_dropout = -1;

static void start_dropout_search() {
    searched_from = 0;
    searched_to = -1;
    found_dropout = -1;
}

void clear_epoch_sums(int positions) {
    skipped_for_dropout = skipped_for_amplitude = 0;
    memset(baseline_sum, 0, sizeof baseline_sum);
    memset(baseline_squares, 0, sizeof baseline_squares);
    memset(products1, 0, static_cast<size_t>(positions) * sizeof products1[0]);
    memset(products2, 0, static_cast<size_t>(positions) * sizeof products2[0]);
}

void start_epochs(const epoch_settings& settings, int ofs_to, int ofs_after, bool results_wanted) {
    epochs = settings;
    epoch_before = ofs_to;
    epoch_length = ofs_to + ofs_after;
    summed_bits = summed_bits_of(settings);
    baseline_kept = settings.baseline && results_wanted;
    kept_noted = 0;
    filling_word = 0;
    last_frame_kept = true;
    start_dropout_search();
    if (!settings.contiguous) return;
    uint64_t piece_frames = piece_bytes / sizeof(uint32_t) + 1;
    uint64_t ring_bits = KEPT_HISTORY + (DROPOUT_PIECES_AHEAD + 1) * piece_frames;
    uint64_t words = std::bit_ceil(ring_bits / 64 + 2);
    dropout_ring.assign(words, 0);
    ring_word_mask = words - 1;
    piece_keep_bits.assign(piece_frames / 64 + 2, 0);
    piece_dropouts.assign(piece_frames / 64 + 2, 0);
    piece_kept.assign(piece_frames / 64 + 2, 0);
}

static uint64_t ring_word(uint64_t word) { return dropout_ring[word & ring_word_mask]; }

static void set_ring_word(uint64_t word, uint64_t bits) { dropout_ring[word & ring_word_mask] = bits; }

// Appends the lowest `count` bits of `bits` (the rest 0) at kept_noted,
// into the word being filled; a word goes into the ring once it is full.
static void append_dropout_bits(uint64_t bits, int count) {
    auto filled = static_cast<int>(kept_noted % 64);
    filling_word |= bits << filled;
    if (filled + count >= 64) {
        set_ring_word(static_cast<uint64_t>(kept_noted) / 64, filling_word);
        filling_word = filled == 0 ? 0 : bits >> (64 - filled);
    }
    kept_noted += count;
}

uint64_t* dropout_keep_words() { return epochs.contiguous ? piece_keep_bits.data() : nullptr; }

// The word being filled goes into the ring too at the end of each piece,
// whole: windows that end in it are decided before it is full, and no bit
// of its last round of the ring is left in it.
void note_dropouts(const uint64_t* keep_words, int64_t count) {
    compress_dropouts(keep_words, count, &last_frame_kept, piece_dropouts.data(), piece_kept.data());
    for (int64_t word = 0; word * 64 < count; word++) append_dropout_bits(piece_dropouts[word], piece_kept[word]);
    if (kept_noted % 64 != 0) set_ring_word(static_cast<uint64_t>(kept_noted) / 64, filling_word);
}

// The lowest bit of kept frames `at` to `last`, or -1 when none is set.
static int64_t first_dropout(uint64_t at, uint64_t last) {
    for (; at <= last; at = (at | 63) + 1) {
        uint64_t bits = ring_word(at / 64) >> (at % 64);
        uint64_t in_window = last - at + 1;
        if (in_window < 64) bits &= (uint64_t{1} << in_window) - 1;
        if (bits != 0) return static_cast<int64_t>(at) + std::countr_zero(bits);
    }
    return -1;
}

// Any bit of kept frames first_kept + 1 to first_kept + epoch_length - 1.
// A search goes on to `horizon` (a kept frame whose bit is noted), so that
// the windows after this one, up to there, are decided without one.
static bool spans_dropout(int64_t first_kept, int64_t horizon) {
    int64_t from = first_kept + 1, last = first_kept + epoch_length - 1;
    if (found_dropout >= from) return found_dropout <= last;
    bool clean_from_here = found_dropout < 0 && searched_from <= from && searched_to >= from;
    if (clean_from_here && searched_to >= last) return false;
    int64_t start = clean_from_here ? searched_to + 1 : from;
    int64_t to = std::max(last, horizon);
    if (start > to) return false;
    int64_t bit = first_dropout(static_cast<uint64_t>(start), static_cast<uint64_t>(to));
    searched_from = from;
    found_dropout = bit;
    if (bit < 0) searched_to = to;
    return bit >= 0 && bit <= last;
}

static bool rejects() { return epochs.reject[0] > 0 || epochs.reject[1] > 0; }

bool epochs_decided_one_by_one() { return epochs.contiguous || rejects() || baseline_kept; }

// What the windows of a scan measured: their ranges (--reject), or their
// baseline sums, in the order of the windows left.
static channel_pair measured[EVENT_BATCH];

// Drops from `starts` the windows that `skipped(e)` says (e their place
// before), counting them in *count_skipped; returns how many are left, in
// order.
template <typename skip_test>
static int drop_windows(int64_t* starts, int count, int64_t* count_skipped, skip_test skipped) {
    int left = 0;
    for (int e = 0; e < count; e++) {
        if (skipped(e))
            ++*count_skipped;
        else
            starts[left++] = starts[e];
    }
    return left;
}

// The windows of one scan have all their frames' bits noted, up to the
// last frame of the last window.
static int drop_dropout_spans(int64_t base, int64_t* starts, int count) {
    if (count == 0) return 0;
    int64_t horizon = starts[count - 1] + base + epoch_length - 1;
    return drop_windows(starts, count, &skipped_for_dropout,
                        [&](int e) { return spans_dropout(starts[e] + base, horizon); });
}

static bool beyond_limit(const channel_pair& range) {
    return (epochs.reject[0] > 0 && range.channel1 > epochs.reject[0]) ||
           (epochs.reject[1] > 0 && range.channel2 > epochs.reject[1]);
}

static int drop_beyond_limit(const uint32_t* frames, int64_t* starts, int count) {
    window_ranges_against(frames, starts, count, epoch_length, summed_bits, epochs.reject, measured);
    return drop_windows(starts, count, &skipped_for_amplitude, [](int e) { return beyond_limit(measured[e]); });
}

static void add_baselines(const uint32_t* frames, const int64_t* starts, int count) {
    window_sums(frames, starts, count, epoch_before, summed_bits, measured);
    for (int e = 0; e < count; e++) {
        const channel_pair& before = measured[e];
        baseline_sum[0] += before.channel1;
        baseline_sum[1] += before.channel2;
        baseline_squares[0] += static_cast<square_total>(before.channel1 * before.channel1);
        baseline_squares[1] += static_cast<square_total>(before.channel2 * before.channel2);
    }
}

int take_epochs(const uint32_t* frames, int64_t base, int64_t* starts, int count) {
    if (epochs.contiguous) count = drop_dropout_spans(base, starts, count);
    if (rejects()) count = drop_beyond_limit(frames, starts, count);
    if (baseline_kept) add_baselines(frames, starts, count);
    return count;
}

void place_epochs(int taken, int count, int slot) {
    if (!baseline_kept) return;
    for (int e = 0; e < count; e++) {
        batch_weights.sums[2 * (slot + e)] = static_cast<int32_t>(measured[taken + e].channel1);
        batch_weights.sums[2 * (slot + e) + 1] = static_cast<int32_t>(measured[taken + e].channel2);
    }
}

int epoch_batch_limit() { return baseline_kept ? WEIGHTED_BATCH : EVENT_BATCH; }

const window_weights* baseline_weights(int count) {
    if (!baseline_kept) return nullptr;
    pack_window_weights(&batch_weights, count);
    return &batch_weights;
}

void add_baseline_products(int first, const lane_products& lanes) {
    for (int lane = 0; lane < LANES && first + lane < epoch_length; lane++) {
        products1[first + lane] += lanes.products1[lane];
        products2[first + lane] += lanes.products2[lane];
    }
}
