/*
 * Sums a batch of windows LANES positions at a time, from position `first` past each start: plain
 * sums and negative counts, those plus squares, or those plus products with each window's two
 * weights. Each entry point runs either the best path for this processor, chosen once, or a given
 * one, and uses the scalar loops whenever no vector kernel is returned. pack_window_weights sorts
 * a batch's weights into a size class and splits them into 16-bit halves, paired across two
 * windows, for the product kernels.
 */
#include "stats/window_lanes.h"

// The scalar paths, one frame at a time; the vector paths are in the
// processor family's folder under src/arch.

static int32_t sample1(uint32_t frame) { return static_cast<int16_t>(frame & 0xFFFF); }
static int32_t sample2(uint32_t frame) { return static_cast<int16_t>(frame >> 16); }

// Clears *sums first, so the result covers just these `count` windows. minus1 and minus2 count the
// negative samples as negative numbers, one subtracted for each negative sample.
static void add_window_lanes_scalar(const uint32_t* frames, const int64_t* starts, int count, int first,
                                    uint32_t keep_bits, lane_sums* sums) {
    *sums = lane_sums{};
    for (int e = 0; e < count; e++) {
        const uint32_t* window = frames + starts[e] + first;
        for (int lane = 0; lane < LANES; lane++) {
            // The mask is applied before sample1 and sample2 take the halves, so bits cleared by
            // keep_bits are summed as 0.
            int32_t a = sample1(window[lane] & keep_bits);
            int32_t b = sample2(window[lane] & keep_bits);
            sums->total1[lane] += a;
            sums->total2[lane] += b;
            sums->minus1[lane] -= a < 0;
            sums->minus2[lane] -= b < 0;
        }
    }
}

// Runs the plain pass first and then reads every window a second time for the squares, so its sums
// are exactly those of add_window_lanes_scalar.
static void add_window_squares_scalar(const uint32_t* frames, const int64_t* starts, int count, int first,
                                      uint32_t keep_bits, lane_sums* sums, lane_squares* squares) {
    add_window_lanes_scalar(frames, starts, count, first, keep_bits, sums);
    *squares = lane_squares{};
    for (int e = 0; e < count; e++) {
        const uint32_t* window = frames + starts[e] + first;
        for (int lane = 0; lane < LANES; lane++) {
            int32_t a = sample1(window[lane] & keep_bits);
            int32_t b = sample2(window[lane] & keep_bits);
            // A 16-bit sample squared is at most 2^30 (for -32768), so a * a cannot overflow
            // int32_t and the cast to uint32_t keeps every bit.
            auto square1 = static_cast<uint32_t>(a * a);
            auto square2 = static_cast<uint32_t>(b * b);
            squares->wrapped1[lane] += square1;
            squares->high1[lane] += square1 >> 16;
            squares->wrapped2[lane] += square2;
            squares->high2[lane] += square2 >> 16;
        }
    }
}

// Builds on the squares pass, which runs the plain one, so one call gives all three results.
// Window e's channel-1 weight is weights->sums[2 * e] and its channel-2 weight is weights->sums[2
// * e + 1]; each product is formed in 64 bits.
static void add_window_products_scalar(const uint32_t* frames, const int64_t* starts, int count, int first,
                                       uint32_t keep_bits, const window_weights* weights, lane_sums* sums,
                                       lane_squares* squares, lane_products* products) {
    add_window_squares_scalar(frames, starts, count, first, keep_bits, sums, squares);
    *products = lane_products{};
    for (int e = 0; e < count; e++) {
        const uint32_t* window = frames + starts[e] + first;
        for (int lane = 0; lane < LANES; lane++) {
            products->products1[lane] += int64_t{sample1(window[lane] & keep_bits)} * weights->sums[2 * e];
            products->products2[lane] += int64_t{sample2(window[lane] & keep_bits)} * weights->sums[2 * e + 1];
        }
    }
}

// The low LOW_WEIGHT_BITS bits of a weight (0 to 127) and the rest (-32767
// to 32767 for a small weight) each fit a 16-bit half, and the rest times
// two samples, less than 2^31 in size, a 32-bit lane.
static uint32_t low_parts(int32_t first, int32_t second) {
    constexpr int32_t LOW = (1 << LOW_WEIGHT_BITS) - 1;
    return static_cast<uint32_t>(first & LOW) | static_cast<uint32_t>(second & LOW) << 16;
}

static uint32_t high_parts(int32_t first, int32_t second) {
    // The arithmetic shift rounds down, so rest * 128 + low gives the weight back: -5 splits into
    // low 123 and rest -1, as -1 * 128 + 123 = -5. Only the first rest is masked; the second's
    // bits above 16 leave the word in the shift.
    return (static_cast<uint32_t>(first >> LOW_WEIGHT_BITS) & 0xFFFF) |
           static_cast<uint32_t>(second >> LOW_WEIGHT_BITS) << 16;
}

static int32_t whole_weight(int32_t weight) { return weight; }
static int32_t high_part(int32_t weight) { return weight >> LOW_WEIGHT_BITS; }
// lower_part and upper_part split a weight at UPPER_SHIFT the same way, with the lower part
// non-negative and the upper part rounded down, so each can then be packed by low_parts and
// high_parts.
static int32_t lower_part(int32_t weight) { return weight & ((int32_t{1} << UPPER_SHIFT) - 1); }
static int32_t upper_part(int32_t weight) { return weight >> UPPER_SHIFT; }

// The part each weight is taken as is a template argument, so that the
// loop calls no function. A lone last window's pair holds the weights 0
// that follow it.
template <int32_t (*part)(int32_t)>
static void pack_pairs(const int32_t* sums, int count, uint32_t* pairs) {
    // Each step covers windows `window` and `window` + 1: `first` points at their four weights,
    // and four words go to pairs[2 * window] on: channel-1 lows, channel-2 lows, channel-1 rests,
    // channel-2 rests, the earlier window in each low half.
    for (int window = 0; window < count; window += 2) {
        const int32_t* first = sums + 2 * window;
        uint32_t* pair = pairs + 2 * window;
        pair[0] = low_parts(part(first[0]), part(first[2]));
        pair[1] = low_parts(part(first[1]), part(first[3]));
        pair[2] = high_parts(part(first[0]), part(first[2]));
        pair[3] = high_parts(part(first[1]), part(first[3]));
    }
}

// The extremes in locals, so that the loop vectorises.
void pack_window_weights(window_weights* weights, int count) {
    // An odd count's last pair reads the two weights after the last window, so they are set to 0
    // first; sums needs room for 2 * count + 2 entries.
    if (count % 2 != 0) weights->sums[2 * count] = weights->sums[2 * count + 1] = 0;
    int32_t lowest = 0, highest = 0;
    for (int e = 0; e < 2 * count; e++) {
        lowest = weights->sums[e] < lowest ? weights->sums[e] : lowest;
        highest = weights->sums[e] > highest ? weights->sums[e] : highest;
    }
    bool small = lowest > -SMALL_WEIGHT && highest < SMALL_WEIGHT;
    bool narrow = lowest >= -NARROW_WEIGHT && highest < NARROW_WEIGHT;
    // narrow is tested first, so a batch in both ranges is taken as weights_narrow; weights->size
    // then picks the product kernel.
    weights->size = narrow ? weights_narrow : small ? weights_small : weights_large;
    if (narrow) pack_pairs<high_part>(weights->sums, count, weights->narrow_pairs);
    // Small weights are packed whole into pairs; otherwise pairs gets the lower parts and
    // upper_pairs the upper ones. narrow_pairs is filled only when narrow.
    if (small) return pack_pairs<whole_weight>(weights->sums, count, weights->pairs);
    pack_pairs<lower_part>(weights->sums, count, weights->pairs);
    pack_pairs<upper_part>(weights->sums, count, weights->upper_pairs);
}

bool window_lanes_built(vector_path path) { return path == path_scalar || window_lanes_vector(path) != nullptr; }

void add_window_lanes_by(vector_path path, const uint32_t* frames, const int64_t* starts, int count, int first,
                         uint32_t keep_bits, lane_sums* sums) {
    window_lanes_kernel* kernel = window_lanes_vector(path);
    if (kernel != nullptr) kernel(frames, starts, count, first, keep_bits, sums);
    else add_window_lanes_scalar(frames, starts, count, first, keep_bits, sums);
}

void add_window_lanes(const uint32_t* frames, const int64_t* starts, int count, int first, uint32_t keep_bits,
                      lane_sums* sums) {
    // A function-local static: the path is chosen on the first call and kept for the rest of the
    // run.
    static const vector_path path = best_runnable_path(window_lanes_built);
    add_window_lanes_by(path, frames, starts, count, first, keep_bits, sums);
}

bool window_squares_built(vector_path path) {
    return path == path_scalar || window_squares_vector(path) != nullptr;
}

void add_window_squares_by(vector_path path, const uint32_t* frames, const int64_t* starts, int count, int first,
                           uint32_t keep_bits, lane_sums* sums, lane_squares* squares) {
    window_squares_kernel* kernel = window_squares_vector(path);
    if (kernel != nullptr) kernel(frames, starts, count, first, keep_bits, sums, squares);
    else add_window_squares_scalar(frames, starts, count, first, keep_bits, sums, squares);
}

void add_window_squares(const uint32_t* frames, const int64_t* starts, int count, int first, uint32_t keep_bits,
                        lane_sums* sums, lane_squares* squares) {
    static const vector_path path = best_runnable_path(window_squares_built);
    add_window_squares_by(path, frames, starts, count, first, keep_bits, sums, squares);
}

bool window_products_built(vector_path path) {
    // Only the weights_large kernel is checked; add_window_products_by looks up the kernel for the
    // batch's own size and runs the scalar loop when that one is null.
    return path == path_scalar || window_products_vector(path, weights_large) != nullptr;
}

void add_window_products_by(vector_path path, const uint32_t* frames, const int64_t* starts, int count,
                            int first, uint32_t keep_bits, const window_weights* weights, lane_sums* sums,
                            lane_squares* squares, lane_products* products) {
    window_products_kernel* kernel = window_products_vector(path, weights->size);
    if (kernel != nullptr) kernel(frames, starts, count, first, keep_bits, weights, sums, squares, products);
    else add_window_products_scalar(frames, starts, count, first, keep_bits, weights, sums, squares, products);
}

void add_window_products(const uint32_t* frames, const int64_t* starts, int count, int first, uint32_t keep_bits,
                         const window_weights* weights, lane_sums* sums, lane_squares* squares,
                         lane_products* products) {
    static const vector_path path = best_runnable_path(window_products_built);
    add_window_products_by(path, frames, starts, count, first, keep_bits, weights, sums, squares, products);
}
