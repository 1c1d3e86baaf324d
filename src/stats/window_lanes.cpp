#include "stats/window_lanes.h"

// The scalar paths, one frame at a time; the vector paths are in the
// processor family's folder under src/arch.

static int32_t sample1(uint32_t frame) { return static_cast<int16_t>(frame & 0xFFFF); }
static int32_t sample2(uint32_t frame) { return static_cast<int16_t>(frame >> 16); }

static void add_window_lanes_scalar(const uint32_t* frames, const int64_t* starts, int count, int first,
                                    uint32_t keep_bits, lane_sums* sums) {
    *sums = lane_sums{};
    for (int e = 0; e < count; e++) {
        const uint32_t* window = frames + starts[e] + first;
        for (int lane = 0; lane < LANES; lane++) {
            int32_t a = sample1(window[lane] & keep_bits);
            int32_t b = sample2(window[lane] & keep_bits);
            sums->total1[lane] += a;
            sums->total2[lane] += b;
            sums->minus1[lane] -= a < 0;
            sums->minus2[lane] -= b < 0;
        }
    }
}

static void add_window_squares_scalar(const uint32_t* frames, const int64_t* starts, int count, int first,
                                      uint32_t keep_bits, lane_sums* sums, lane_squares* squares) {
    add_window_lanes_scalar(frames, starts, count, first, keep_bits, sums);
    *squares = lane_squares{};
    for (int e = 0; e < count; e++) {
        const uint32_t* window = frames + starts[e] + first;
        for (int lane = 0; lane < LANES; lane++) {
            int32_t a = sample1(window[lane] & keep_bits);
            int32_t b = sample2(window[lane] & keep_bits);
            auto square1 = static_cast<uint32_t>(a * a);
            auto square2 = static_cast<uint32_t>(b * b);
            squares->wrapped1[lane] += square1;
            squares->high1[lane] += square1 >> 16;
            squares->wrapped2[lane] += square2;
            squares->high2[lane] += square2 >> 16;
        }
    }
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
