// The inner loop of the accumulation: window positions added LANES at a
// time over a batch of events, in 32-bit lanes that stay in registers; with
// the sums of the squared samples too when a summary wants them.
#pragma once

#include <cstdint>

#include "frames/vector_paths.h"

constexpr int LANES = 16;

struct lane_sums {
    int32_t total1[LANES];  // channel-1 samples
    int32_t total2[LANES];  // channel-2 samples
    int32_t minus1[LANES];  // minus the number of negative channel-1 samples
    int32_t minus2[LANES];
};

// For each of the `count` windows starting at frames + starts[e], adds the
// LANES frames from window position `first` on, each taken as frame &
// `keep_bits` (all bits, or all but the flags), into `sums` (which start at
// zero). All LANES frames are read even where the window ends sooner, so
// the frames must have LANES - 1 readable frames of slack past any window.
// A batch of up to 65536 full-scale events cannot wrap a lane (the vector
// paths count negative samples in 16 bits and tell 65536 from none by the
// sign of the sum: stats/packed_lanes.h). By the best path for this
// processor, or by a given one that this build has and this processor runs.
void add_window_lanes(const uint32_t* frames, const int64_t* starts, int count, int first, uint32_t keep_bits,
                      lane_sums* sums);
bool window_lanes_built(vector_path path);
void add_window_lanes_by(vector_path path, const uint32_t* frames, const int64_t* starts, int count, int first,
                         uint32_t keep_bits, lane_sums* sums);

// A square is at most 2^30, so a 32-bit lane wraps after four of them. Each
// lane keeps two 32-bit parts instead: the sum of the squares wrapped to 32
// bits, and the sum of the high halves (>> 16) of the squares, or of sums
// of two squares (a path may square two events' samples in one step), which
// cannot wrap in a batch of up to 65536 events. Paths may differ in the
// high parts; the exact sums they give are the same.
struct lane_squares {
    uint32_t wrapped1[LANES];  // channel-1 squares, modulo 2^32
    uint32_t high1[LANES];     // channel-1 squares (or pairs of them) >> 16
    uint32_t wrapped2[LANES];
    uint32_t high2[LANES];
};

// The exact sum of a lane's squares from its two parts. The low halves that
// the high parts leave out add up to at most 65536 * 65535 < 2^32, so the
// sum lies less than 2^32 above high << 16 and its wrapped value says where.
inline uint64_t exact_square_sum(uint32_t wrapped, uint32_t high) {
    uint64_t floor = uint64_t{high} << 16;
    return floor + static_cast<uint32_t>(wrapped - static_cast<uint32_t>(floor));
}

// add_window_lanes that also adds each frame's squared samples into
// `squares` (which start at zero), with the same paths and limits.
void add_window_squares(const uint32_t* frames, const int64_t* starts, int count, int first, uint32_t keep_bits,
                        lane_sums* sums, lane_squares* squares);
bool window_squares_built(vector_path path);
void add_window_squares_by(vector_path path, const uint32_t* frames, const int64_t* starts, int count, int first,
                           uint32_t keep_bits, lane_sums* sums, lane_squares* squares);

// With --baseline, each window's samples are also summed times its weight
// (its baseline sum, at most 2^29 in size), per channel. The weights of a
// batch of at most WEIGHTED_BATCH windows, as the paths take them: per
// window, and per two windows side by side in 16-bit halves, the low
// LOW_WEIGHT_BITS bits of each weight and the rest of it, which a 16-bit
// half holds for the small weights, those less than SMALL_WEIGHT in size
// (a baseline of up to 128 frames, all but -2^22 itself). A larger weight is split as
// upper * 2^UPPER_SHIFT + lower, lower from 0 to 2^UPPER_SHIFT - 1: `pairs`
// then holds the lower parts and `upper_pairs` the upper ones, each small,
// and a path may multiply by the two in turn.
constexpr int WEIGHTED_BATCH = 512;
constexpr int LOW_WEIGHT_BITS = 7;
// The narrow weights, those from -NARROW_WEIGHT to NARROW_WEIGHT - 1 (a
// baseline of up to 64 frames), are also split further for a path whose
// dot products add into their totals: `narrow_pairs` holds, as `pairs`
// does, their rest's low LOW_WEIGHT_BITS bits (0 to 127) and its rest
// (-128 to 127), so that the products of each of a weight's three parts
// over a batch add up in 32 bits.
constexpr int32_t SMALL_WEIGHT = int32_t{1} << 22;
constexpr int32_t NARROW_WEIGHT = int32_t{1} << 21;
constexpr int UPPER_SHIFT = 15;
enum weight_size { weights_narrow, weights_small, weights_large };
struct window_weights {
    int32_t sums[2 * WEIGHTED_BATCH];                 // window e's: channel 1 at 2e, channel 2 at 2e + 1
    uint32_t pairs[4 * (WEIGHTED_BATCH / 2)];         // windows 2p and 2p + 1: low 1, low 2, high 1, high 2 at 4p
    uint32_t upper_pairs[4 * (WEIGHTED_BATCH / 2)];   // the same of the upper parts, when large
    uint32_t narrow_pairs[4 * (WEIGHTED_BATCH / 2)];  // the same of the high parts, when narrow
    weight_size size;                                 // of the largest weight
};
// Sets the pairs from the sums of the first `count` windows (a lone last
// window is paired with a weight of 0: its partner's sums are set to 0),
// and their size; when they are large, of their lower and upper parts,
// when narrow, of their high parts too.
void pack_window_weights(window_weights* weights, int count);

// Per lane, the exact sums of sample times weight over the windows.
struct lane_products {
    int64_t products1[LANES];
    int64_t products2[LANES];
};

// add_window_squares that also adds each sample times its window's weight
// into `products`, for a batch of at most WEIGHTED_BATCH windows.
void add_window_products(const uint32_t* frames, const int64_t* starts, int count, int first, uint32_t keep_bits,
                         const window_weights* weights, lane_sums* sums, lane_squares* squares,
                         lane_products* products);
bool window_products_built(vector_path path);
void add_window_products_by(vector_path path, const uint32_t* frames, const int64_t* starts, int count,
                            int first, uint32_t keep_bits, const window_weights* weights, lane_sums* sums,
                            lane_squares* squares, lane_products* products);

// The vector paths: each processor family's folder under src/arch returns
// those it has, or null.
typedef void window_lanes_kernel(const uint32_t* frames, const int64_t* starts, int count, int first,
                                 uint32_t keep_bits, lane_sums* sums);
window_lanes_kernel* window_lanes_vector(vector_path path);
typedef void window_squares_kernel(const uint32_t* frames, const int64_t* starts, int count, int first,
                                   uint32_t keep_bits, lane_sums* sums, lane_squares* squares);
window_squares_kernel* window_squares_vector(vector_path path);
typedef void window_products_kernel(const uint32_t* frames, const int64_t* starts, int count, int first,
                                    uint32_t keep_bits, const window_weights* weights, lane_sums* sums,
                                    lane_squares* squares, lane_products* products);
// The products kernel of a path for weights of the size given or smaller.
window_products_kernel* window_products_vector(vector_path path, weight_size size);
