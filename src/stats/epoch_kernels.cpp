#include "stats/epoch_kernels.h"

#include <algorithm>
#include <array>
#include <bit>

#include "frames/frames.h"

// The scalar paths, one frame at a time; the vector paths are in the
// processor family's folder under src/arch.

static int32_t sample1(uint32_t frame) { return static_cast<int16_t>(frame & 0xFFFF); }
static int32_t sample2(uint32_t frame) { return static_cast<int16_t>(frame >> 16); }

static channel_pair window_range_scalar(const uint32_t* window, int length, uint32_t keep_bits) {
    if (length == 0) return {0, 0};
    int32_t low1 = 32767, high1 = -32768, low2 = 32767, high2 = -32768;
    for (int j = 0; j < length; j++) {
        uint32_t frame = window[j] & keep_bits;
        low1 = std::min(low1, sample1(frame)), high1 = std::max(high1, sample1(frame));
        low2 = std::min(low2, sample2(frame)), high2 = std::max(high2, sample2(frame));
    }
    return {high1 - low1, high2 - low2};
}

static uint32_t halves(int32_t channel1, int32_t channel2) {
    return static_cast<uint16_t>(channel1) | (uint32_t{static_cast<uint16_t>(channel2)} << 16);
}

static void extremes_step_scalar(const uint32_t* high_from, const uint32_t* low_from, uint32_t keep_bits, int count,
                                 int step, uint32_t* high, uint32_t* low) {
    for (int i = 0; i < count; i++) {
        uint32_t h = high_from[i] & keep_bits, h_next = high_from[i + step] & keep_bits;
        uint32_t l = low_from[i] & keep_bits, l_next = low_from[i + step] & keep_bits;
        high[i] = halves(std::max(sample1(h), sample1(h_next)), std::max(sample2(h), sample2(h_next)));
        low[i] = halves(std::min(sample1(l), sample1(l_next)), std::min(sample2(l), sample2(l_next)));
    }
}

void table_ranges_one_by_one(const uint32_t* high, const uint32_t* low, const int64_t* starts, int64_t first_start,
                             int count, int length, int span, channel_pair* ranges) {
    for (int e = 0; e < count; e++) {
        int64_t first_entry = starts[e] - first_start, last_entry = first_entry + length - span;
        uint32_t h = high[first_entry], h_last = high[last_entry];
        uint32_t l = low[first_entry], l_last = low[last_entry];
        ranges[e] = {int64_t{std::max(sample1(h), sample1(h_last))} - std::min(sample1(l), sample1(l_last)),
                     int64_t{std::max(sample2(h), sample2(h_last))} - std::min(sample2(l), sample2(l_last))};
    }
}

void block_extremes_frame_by_frame(const uint32_t* frames, int count, uint32_t keep_bits, uint32_t* high,
                                   uint32_t* low) {
    for (int b = 0; b * BLOCK_FRAMES < count; b++) {
        int32_t low1 = 32767, high1 = -32768, low2 = 32767, high2 = -32768;
        for (int j = b * BLOCK_FRAMES; j < count && j < (b + 1) * BLOCK_FRAMES; j++) {
            uint32_t frame = frames[j] & keep_bits;
            low1 = std::min(low1, sample1(frame)), high1 = std::max(high1, sample1(frame));
            low2 = std::min(low2, sample2(frame)), high2 = std::max(high2, sample2(frame));
        }
        high[b] = halves(high1, high2);
        low[b] = halves(low1, low2);
    }
}

static void window_sums_scalar(const uint32_t* frames, const int64_t* starts, int count, int length,
                               uint32_t keep_bits, channel_pair* sums) {
    for (int e = 0; e < count; e++) {
        int64_t total1 = 0, total2 = 0;
        for (int j = 0; j < length; j++) {
            uint32_t frame = frames[starts[e] + j] & keep_bits;
            total1 += sample1(frame), total2 += sample2(frame);
        }
        sums[e] = {total1, total2};
    }
}

// For the 8 frames of a byte of keep bits, after a frame kept (carry 1) or
// not (0): the dropout bits of its kept frames, in order, and how many of
// them were kept (a table, as the build may not assume a popcount
// instruction).
struct byte_dropout {
    uint8_t bits;
    uint8_t kept;
};
static constexpr std::array<std::array<byte_dropout, 256>, 2> byte_dropouts = [] {
    std::array<std::array<byte_dropout, 256>, 2> table{};
    for (int carry = 0; carry < 2; carry++)
        for (int keeps = 0; keeps < 256; keeps++) {
            int previous = carry, bits = 0, kept = 0;
            for (int frame = 0; frame < 8; frame++) {
                int keep = (keeps >> frame) & 1;
                if (keep) bits |= (previous == 0) << kept++;
                previous = keep;
            }
            table[carry][keeps] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(kept)};
        }
    return table;
}();

// The bits past the last frame are 0, so they add no kept frame; the
// carry out is taken from the last frame itself.
void compress_dropouts_by_bytes(const uint64_t* keep_words, int64_t count, bool* last_kept, uint64_t* dropouts,
                                uint8_t* kept) {
    int carry = *last_kept ? 1 : 0;
    for (int64_t word = 0; word * 64 < count; word++) {
        uint64_t keeps = keep_words[word], bits = 0;
        int kept_in_word = 0;
        for (int byte = 0; byte < 8; byte++) {
            auto keep_byte = static_cast<uint8_t>(keeps >> (8 * byte));
            byte_dropout entry = byte_dropouts[carry][keep_byte];
            bits |= uint64_t{entry.bits} << kept_in_word;
            kept_in_word += entry.kept;
            carry = keep_byte >> 7;
        }
        dropouts[word] = bits;
        kept[word] = static_cast<uint8_t>(kept_in_word);
    }
    if (count > 0) *last_kept = ((keep_words[(count - 1) / 64] >> ((count - 1) % 64)) & 1) != 0;
}

static const epoch_kernel_set scalar_kernels = {window_range_scalar,           extremes_step_scalar,
                                                table_ranges_one_by_one,       block_extremes_frame_by_frame,
                                                window_sums_scalar,            compress_dropouts_by_bytes};

bool epoch_kernels_built(vector_path path) { return path == path_scalar || epoch_kernels_vector(path) != nullptr; }

static const epoch_kernel_set* kernels_for(vector_path path) {
    const epoch_kernel_set* vector = epoch_kernels_vector(path);
    return vector != nullptr ? vector : &scalar_kernels;
}

// The table of extremes for windows that overlap much: entry i of level k
// holds, per channel, the highest and the lowest sample of the 2^k frames
// from frame i of the stretch on; each level is made from the one before
// in place, and a window of `length` frames is covered by two entries of
// the level whose 2^k is at most `length`, at its first frame and at its
// last 2^k frames.
constexpr int TABLE_FRAMES = 8192;
static uint32_t table_high[TABLE_FRAMES];
static uint32_t table_low[TABLE_FRAMES];

static int table_levels(int length) { return std::bit_width(static_cast<unsigned>(length)) - 1; }

// Whether the table costs less than the windows one by one: a window
// alone costs its frames and the reduction of its registers (about 40
// frames' worth); the table, each frame of the stretch once per level and
// a lookup per window.
static bool table_pays(int windows, int64_t stretch, int length) {
    int64_t alone = int64_t{windows} * (length + 160);
    int64_t table = stretch * (2 * table_levels(length) + 1) + 60 * int64_t{windows};
    return table < alone;
}

// The windows first to last, which lie within `stretch` frames from the
// first one's start, through the table.
static void ranges_by_table(const epoch_kernel_set& kernels, const uint32_t* frames, const int64_t* starts,
                            int first, int last, int64_t stretch, int length, uint32_t keep_bits,
                            channel_pair* ranges) {
    const uint32_t* from = frames + starts[first];
    auto entries = static_cast<int>(stretch);
    kernels.extremes_step(from, from, keep_bits, entries - 1, 1, table_high, table_low);
    for (int level = 2; level <= table_levels(length); level++) {
        int step = 1 << (level - 1);
        kernels.extremes_step(table_high, table_low, ~0u, entries - 2 * step + 1, step, table_high, table_low);
    }
    kernels.table_ranges(table_high, table_low, starts + first, starts[first], last - first + 1, length,
                         1 << table_levels(length), ranges + first);
}

static void ranges_by_bound(const epoch_kernel_set& kernels, const uint32_t* frames, const int64_t* starts,
                            int first, int last, int64_t stretch, int length, uint32_t keep_bits,
                            const int limits[2], channel_pair* ranges);

// With `limits` (null: none), a window within them may get a bound on its
// range instead (ranges_by_bound).
static void window_ranges_with(const epoch_kernel_set& kernels, const uint32_t* frames, const int64_t* starts,
                               int count, int length, uint32_t keep_bits, const int* limits,
                               channel_pair* ranges) {
    for (int first = 0; first < count;) {
        int last = first;
        while (last + 1 < count && starts[last + 1] + length - starts[first] <= TABLE_FRAMES) last++;
        int64_t stretch = starts[last] + length - starts[first];
        if (length >= 2 && stretch <= TABLE_FRAMES && table_pays(last - first + 1, stretch, length)) {
            if (limits != nullptr && length >= 2 * BLOCK_FRAMES)
                ranges_by_bound(kernels, frames, starts, first, last, stretch, length, keep_bits, limits, ranges);
            else
                ranges_by_table(kernels, frames, starts, first, last, stretch, length, keep_bits, ranges);
        } else {
            for (int e = first; e <= last; e++) ranges[e] = kernels.range(frames + starts[e], length, keep_bits);
        }
        first = last + 1;
    }
}

// With limits, windows that overlap much are first bounded: the extremes
// of blocks of BLOCK_FRAMES frames, then a table of those (as of the
// frames above, a level per doubling) up to the runs of blocks that cover
// any window, so that two entries bound each window's range. Only the
// windows whose bound exceeds a limit are measured exactly: at a limit
// that few windows reach, most are decided at the cost of the blocks.
// A stretch of at most TABLE_FRAMES frames holds TABLE_FRAMES /
// BLOCK_FRAMES blocks, and a window of at most as many frames lies within
// one more, all of which may lie past the stretch's last block.
constexpr int BLOCK_ENTRIES = 2 * (TABLE_FRAMES / BLOCK_FRAMES) + 1;
static uint32_t block_high[BLOCK_ENTRIES];
static uint32_t block_low[BLOCK_ENTRIES];
static int64_t first_blocks[TABLE_FRAMES];
static int64_t exact_starts[TABLE_FRAMES];
static int exact_windows[TABLE_FRAMES];
static channel_pair exact_ranges[TABLE_FRAMES];

static bool within(const channel_pair& range, const int limits[2]) {
    return (limits[0] == 0 || range.channel1 <= limits[0]) && (limits[1] == 0 || range.channel2 <= limits[1]);
}

// The windows first to last, within `stretch` frames (at most
// TABLE_FRAMES) of the first one's start. From its first block on, a
// window lies within `covered` blocks wherever it starts; the blocks past
// the stretch are empty (the lowest highest and the highest lowest).
static void ranges_by_bound(const epoch_kernel_set& kernels, const uint32_t* frames, const int64_t* starts,
                            int first, int last, int64_t stretch, int length, uint32_t keep_bits,
                            const int limits[2], channel_pair* ranges) {
    const uint32_t* from = frames + starts[first];
    int blocks = static_cast<int>((stretch + BLOCK_FRAMES - 1) / BLOCK_FRAMES);
    int covered = (length - 1) / BLOCK_FRAMES + 2;
    kernels.block_extremes(from, static_cast<int>(stretch), keep_bits, block_high, block_low);
    for (int b = blocks; b < blocks + covered; b++) block_high[b] = 0x80008000u, block_low[b] = 0x7FFF7FFFu;
    int entries = blocks + covered;
    for (int level = 1; level <= table_levels(covered); level++) {
        int step = 1 << (level - 1);
        kernels.extremes_step(block_high, block_low, ~0u, entries - 2 * step + 1, step, block_high, block_low);
    }
    int count = last - first + 1;
    for (int e = 0; e < count; e++) first_blocks[e] = (starts[first + e] - starts[first]) / BLOCK_FRAMES;
    kernels.table_ranges(block_high, block_low, first_blocks, 0, count, covered, 1 << table_levels(covered),
                         ranges + first);
    int exact = 0;
    for (int e = first; e <= last; e++) {
        if (within(ranges[e], limits)) continue;
        exact_starts[exact] = starts[e];
        exact_windows[exact++] = e;
    }
    window_ranges_with(kernels, frames, exact_starts, exact, length, keep_bits, nullptr, exact_ranges);
    for (int w = 0; w < exact; w++) ranges[exact_windows[w]] = exact_ranges[w];
}

channel_pair window_range_by(vector_path path, const uint32_t* window, int length, uint32_t keep_bits) {
    return kernels_for(path)->range(window, length, keep_bits);
}

void window_ranges_by(vector_path path, const uint32_t* frames, const int64_t* starts, int count, int length,
                      uint32_t keep_bits, channel_pair* ranges) {
    window_ranges_with(*kernels_for(path), frames, starts, count, length, keep_bits, nullptr, ranges);
}

void window_ranges_against_by(vector_path path, const uint32_t* frames, const int64_t* starts, int count,
                              int length, uint32_t keep_bits, const int limits[2], channel_pair* ranges) {
    window_ranges_with(*kernels_for(path), frames, starts, count, length, keep_bits, limits, ranges);
}

void window_sums_by(vector_path path, const uint32_t* frames, const int64_t* starts, int count, int length,
                    uint32_t keep_bits, channel_pair* sums) {
    kernels_for(path)->sums(frames, starts, count, length, keep_bits, sums);
}

channel_pair window_sum_by(vector_path path, const uint32_t* window, int length, uint32_t keep_bits) {
    const int64_t start = 0;
    channel_pair sum;
    window_sums_by(path, window, &start, 1, length, keep_bits, &sum);
    return sum;
}

void compress_dropouts_by(vector_path path, const uint64_t* keep_words, int64_t count, bool* last_kept,
                          uint64_t* dropouts, uint8_t* kept) {
    kernels_for(path)->dropouts(keep_words, count, last_kept, dropouts, kept);
}

// The set of the best path, found once.
static const epoch_kernel_set& best() {
    static const epoch_kernel_set* kernels = kernels_for(best_runnable_path(epoch_kernels_built));
    return *kernels;
}

void window_ranges(const uint32_t* frames, const int64_t* starts, int count, int length, uint32_t keep_bits,
                   channel_pair* ranges) {
    window_ranges_with(best(), frames, starts, count, length, keep_bits, nullptr, ranges);
}

void window_ranges_against(const uint32_t* frames, const int64_t* starts, int count, int length,
                           uint32_t keep_bits, const int limits[2], channel_pair* ranges) {
    window_ranges_with(best(), frames, starts, count, length, keep_bits, limits, ranges);
}

void window_sums(const uint32_t* frames, const int64_t* starts, int count, int length, uint32_t keep_bits,
                 channel_pair* sums) {
    best().sums(frames, starts, count, length, keep_bits, sums);
}

void compress_dropouts(const uint64_t* keep_words, int64_t count, bool* last_kept, uint64_t* dropouts,
                       uint8_t* kept) {
    best().dropouts(keep_words, count, last_kept, dropouts, kept);
}
