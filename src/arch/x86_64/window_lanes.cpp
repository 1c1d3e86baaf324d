// The accumulation lanes in AVX2 (two registers per 16 lanes) and AVX-512
// (one register), written in the compiler's generic vectors.
#include <cstring>

#include "stats/window_lanes.h"

typedef uint32_t frame_lanes __attribute__((vector_size(LANES * sizeof(uint32_t))));
typedef int32_t sample_lanes __attribute__((vector_size(LANES * sizeof(int32_t))));
typedef frame_lanes square_lanes;

// Inlined into each function below, and so compiled for its instruction
// set; `with_squares` is a constant there, so the plain kernels carry no
// trace of the squares.
__attribute__((always_inline)) static inline void add_window_lanes_generic(const uint32_t* frames,
                                                                           const int64_t* starts, int count,
                                                                           int first, lane_sums* sums,
                                                                           bool with_squares,
                                                                           lane_squares* squares) {
    sample_lanes total1{}, total2{}, minus1{}, minus2{};
    square_lanes wrapped1{}, high1{}, wrapped2{}, high2{};
    for (int e = 0; e < count; e++) {
        frame_lanes block;
        memcpy(&block, frames + starts[e] + first, sizeof block);
        sample_lanes a = reinterpret_cast<sample_lanes>(block << 16) >> 16;  // channel 1, sign-extended
        sample_lanes b = reinterpret_cast<sample_lanes>(block) >> 16;        // channel 2
        total1 += a;
        total2 += b;
        minus1 += a >> 31;  // -1 for every negative sample
        minus2 += b >> 31;
        if (with_squares) {
            auto square1 = reinterpret_cast<square_lanes>(a * a);  // at most 2^30: no overflow
            auto square2 = reinterpret_cast<square_lanes>(b * b);
            wrapped1 += square1;
            high1 += square1 >> 16;
            wrapped2 += square2;
            high2 += square2 >> 16;
        }
    }
    memcpy(sums->total1, &total1, sizeof total1);
    memcpy(sums->total2, &total2, sizeof total2);
    memcpy(sums->minus1, &minus1, sizeof minus1);
    memcpy(sums->minus2, &minus2, sizeof minus2);
    if (with_squares) {
        memcpy(squares->wrapped1, &wrapped1, sizeof wrapped1);
        memcpy(squares->high1, &high1, sizeof high1);
        memcpy(squares->wrapped2, &wrapped2, sizeof wrapped2);
        memcpy(squares->high2, &high2, sizeof high2);
    }
}

__attribute__((target("avx2"))) static void add_window_lanes_avx2(const uint32_t* frames, const int64_t* starts,
                                                                  int count, int first, lane_sums* sums) {
    add_window_lanes_generic(frames, starts, count, first, sums, false, nullptr);
}

__attribute__((target("avx512f"))) static void add_window_lanes_avx512(const uint32_t* frames, const int64_t* starts,
                                                                       int count, int first, lane_sums* sums) {
    add_window_lanes_generic(frames, starts, count, first, sums, false, nullptr);
}

__attribute__((target("avx2"))) static void add_window_squares_avx2(const uint32_t* frames, const int64_t* starts,
                                                                    int count, int first, lane_sums* sums,
                                                                    lane_squares* squares) {
    add_window_lanes_generic(frames, starts, count, first, sums, true, squares);
}

__attribute__((target("avx512f"))) static void add_window_squares_avx512(const uint32_t* frames,
                                                                         const int64_t* starts, int count, int first,
                                                                         lane_sums* sums, lane_squares* squares) {
    add_window_lanes_generic(frames, starts, count, first, sums, true, squares);
}

window_lanes_kernel* window_lanes_vector(vector_path path) {
    switch (path) {
    case path_avx2: return add_window_lanes_avx2;
    case path_avx512: return add_window_lanes_avx512;
    default: return nullptr;
    }
}

window_squares_kernel* window_squares_vector(vector_path path) {
    switch (path) {
    case path_avx2: return add_window_squares_avx2;
    case path_avx512: return add_window_squares_avx512;
    default: return nullptr;
    }
}
