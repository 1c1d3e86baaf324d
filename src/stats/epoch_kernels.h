// The inner loops of the window options: a window's peak-to-peak range,
// the sums of its frames before the event, and the dropouts among a
// piece's keep flags (the keep filter notes them as bits; the sums of
// sample times baseline sum are added with the window's other sums:
// stats/window_lanes.h). Each has a scalar path, which every build has,
// and vector paths in the processor family's folder under src/arch.
#pragma once

#include <cstdint>

#include "frames/vector_paths.h"

// Per channel, the largest minus the smallest sample of the `length` frames
// at `window`, each frame taken as frame & `keep_bits` (which clears the
// flags or keeps them). Reads nothing past the window.
struct channel_pair {
    int64_t channel1;
    int64_t channel2;
};
typedef channel_pair window_range_kernel(const uint32_t* window, int length, uint32_t keep_bits);

// One level of a table of extremes (window_ranges): for i from 0 to
// count - 1 in order, per 16-bit half (channel 1 low, channel 2 high, each
// a signed sample), the larger of high_from[i] and high_from[i + step]
// into high[i] and the smaller of low_from[i] and low_from[i + step] into
// low[i], each taken as value & keep_bits. In place (high_from == high,
// low_from == low) or from the frames themselves (both from the frames,
// for the first level). Reads nothing past entry count - 1 + step.
typedef void extremes_step_kernel(const uint32_t* high_from, const uint32_t* low_from, uint32_t keep_bits,
                                  int count, int step, uint32_t* high, uint32_t* low);

// The ranges of `count` windows from a table of extremes whose entries
// cover `span` frames each: window e's entries are starts[e] - first_start
// (its first frame) and that plus `length` - `span` (its last `span`
// frames), each at most 2^30.
typedef void table_ranges_kernel(const uint32_t* high, const uint32_t* low, const int64_t* starts,
                                 int64_t first_start, int count, int length, int span, channel_pair* ranges);
// The way of the scalar path, one window at a time.
void table_ranges_one_by_one(const uint32_t* high, const uint32_t* low, const int64_t* starts, int64_t first_start,
                             int count, int length, int span, channel_pair* ranges);

// For the blocks of BLOCK_FRAMES frames from `frames` on (`count` frames in
// all, the last block as many as are left), per 16-bit half (channel 1
// low, channel 2 high), the highest sample of block b into high[b] and the
// lowest into low[b], each frame taken as frame & keep_bits. Reads nothing
// past the `count` frames.
constexpr int BLOCK_FRAMES = 32;
typedef void block_extremes_kernel(const uint32_t* frames, int count, uint32_t keep_bits, uint32_t* high,
                                   uint32_t* low);
// The way of the scalar path, frame by frame: the vector paths' last,
// shorter block.
void block_extremes_frame_by_frame(const uint32_t* frames, int count, uint32_t keep_bits, uint32_t* high,
                                   uint32_t* low);

// For each of the `count` windows at frames + starts[e], per channel, the
// sum of its first `length` frames into sums[e], each taken as frame &
// `keep_bits`; at most 16384 frames (a baseline of --long-window), whose
// sums fit 32 bits in any lane. Reads nothing past them. (A batch at a
// time: no window waits for the one before.)
typedef void window_sums_kernel(const uint32_t* frames, const int64_t* starts, int count, int length,
                                uint32_t keep_bits, channel_pair* sums);

// For the `count` frames whose keep bits are keep_words (count / 64
// rounded up), after a frame kept or not (*last_kept, then set to the last
// frame's): per word, the dropout bits of its kept frames in order (bit
// j of dropouts[w] is set when the j-th kept frame of the word follows an
// unkept frame) and how many of its frames are kept.
typedef void compress_dropouts_kernel(const uint64_t* keep_words, int64_t count, bool* last_kept,
                                      uint64_t* dropouts, uint8_t* kept);
// The way of the scalar path, byte by byte through a table, for the paths
// of processors with no fast bit extract.
void compress_dropouts_by_bytes(const uint64_t* keep_words, int64_t count, bool* last_kept, uint64_t* dropouts,
                                uint8_t* kept);

// The ranges of the `count` windows of `length` frames at frames +
// starts[e], the starts in increasing order, into ranges[e]. Windows that
// overlap much are measured through a table of the extremes of the frames
// they cover (each frame taken once per level, not once per window), the
// others one by one; either way the ranges are window_range's.
void window_ranges(const uint32_t* frames, const int64_t* starts, int count, int length, uint32_t keep_bits,
                   channel_pair* ranges);
void window_ranges_by(vector_path path, const uint32_t* frames, const int64_t* starts, int count, int length,
                      uint32_t keep_bits, channel_pair* ranges);

// The same as far as `limits` tell (per channel the largest range kept, 0
// for no limit): a window's range is exact wherever it exceeds a limit;
// elsewhere it may be a bound that does not (the range of a stretch of
// frames around the window, of blocks whose extremes are taken once for
// all the windows that overlap them), which decides the window alike.
void window_ranges_against(const uint32_t* frames, const int64_t* starts, int count, int length,
                           uint32_t keep_bits, const int limits[2], channel_pair* ranges);
void window_ranges_against_by(vector_path path, const uint32_t* frames, const int64_t* starts, int count,
                              int length, uint32_t keep_bits, const int limits[2], channel_pair* ranges);

// By the best path for this processor, or by a given one that this build
// has and this processor runs.
void window_sums(const uint32_t* frames, const int64_t* starts, int count, int length, uint32_t keep_bits,
                 channel_pair* sums);
void compress_dropouts(const uint64_t* keep_words, int64_t count, bool* last_kept, uint64_t* dropouts,
                       uint8_t* kept);

bool epoch_kernels_built(vector_path path);
channel_pair window_range_by(vector_path path, const uint32_t* window, int length, uint32_t keep_bits);
void window_sums_by(vector_path path, const uint32_t* frames, const int64_t* starts, int count, int length,
                    uint32_t keep_bits, channel_pair* sums);
// One window's, by window_sums_by.
channel_pair window_sum_by(vector_path path, const uint32_t* window, int length, uint32_t keep_bits);
void compress_dropouts_by(vector_path path, const uint64_t* keep_words, int64_t count, bool* last_kept,
                          uint64_t* dropouts, uint8_t* kept);

// The vector paths of a processor family, all or none (null).
struct epoch_kernel_set {
    window_range_kernel* range;
    extremes_step_kernel* extremes_step;
    table_ranges_kernel* table_ranges;
    block_extremes_kernel* block_extremes;
    window_sums_kernel* sums;
    compress_dropouts_kernel* dropouts;
};
const epoch_kernel_set* epoch_kernels_vector(vector_path path);
