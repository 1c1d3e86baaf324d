// The accumulation lanes in AVX2 (16 lanes in two passes of one 8-lane
// register) and AVX-512 (one pass of one register), written in the
// compiler's generic vectors.
#include <cstring>

#include "stats/window_lanes.h"

// One register of frames and of samples: 8 lanes in AVX2, 16 in AVX-512.
typedef uint32_t frames_256 __attribute__((vector_size(32)));
typedef int32_t samples_256 __attribute__((vector_size(32)));
typedef uint32_t frames_512 __attribute__((vector_size(64)));
typedef int32_t samples_512 __attribute__((vector_size(64)));

// Inlined into each function below, and so compiled for its instruction
// set; `with_squares` is a constant there, so the plain kernels carry no
// trace of the squares. The LANES lanes are added one register wide at a
// time, each over the whole batch, so the accumulators of one pass fit in
// the registers (AVX2 has 16, AVX-512 32).
template <typename frame_lanes, typename sample_lanes>
__attribute__((always_inline)) static inline void add_window_lanes_generic(const uint32_t* frames,
                                                                           const int64_t* starts, int count,
                                                                           int first, lane_sums* sums,
                                                                           bool with_squares,
                                                                           lane_squares* squares) {
    constexpr int WIDTH = sizeof(frame_lanes) / sizeof(uint32_t);
    for (int part = 0; part < LANES; part += WIDTH) {
        sample_lanes total1{}, total2{}, minus1{}, minus2{};
        frame_lanes wrapped1{}, high1{}, wrapped2{}, high2{};
        for (int e = 0; e < count; e++) {
            frame_lanes block;
            memcpy(&block, frames + starts[e] + first + part, sizeof block);
            sample_lanes a = reinterpret_cast<sample_lanes>(block << 16) >> 16;  // channel 1, sign-extended
            sample_lanes b = reinterpret_cast<sample_lanes>(block) >> 16;        // channel 2
            total1 += a;
            total2 += b;
            minus1 += a >> 31;  // -1 for every negative sample
            minus2 += b >> 31;
            if (with_squares) {
                auto square1 = reinterpret_cast<frame_lanes>(a * a);  // at most 2^30: no overflow
                auto square2 = reinterpret_cast<frame_lanes>(b * b);
                wrapped1 += square1;
                high1 += square1 >> 16;
                wrapped2 += square2;
                high2 += square2 >> 16;
            }
        }
        memcpy(sums->total1 + part, &total1, sizeof total1);
        memcpy(sums->total2 + part, &total2, sizeof total2);
        memcpy(sums->minus1 + part, &minus1, sizeof minus1);
        memcpy(sums->minus2 + part, &minus2, sizeof minus2);
        if (with_squares) {
            memcpy(squares->wrapped1 + part, &wrapped1, sizeof wrapped1);
            memcpy(squares->high1 + part, &high1, sizeof high1);
            memcpy(squares->wrapped2 + part, &wrapped2, sizeof wrapped2);
            memcpy(squares->high2 + part, &high2, sizeof high2);
        }
    }
}

__attribute__((target("avx2"))) static void add_window_lanes_avx2(const uint32_t* frames, const int64_t* starts,
                                                                  int count, int first, lane_sums* sums) {
    add_window_lanes_generic<frames_256, samples_256>(frames, starts, count, first, sums, false, nullptr);
}

__attribute__((target("avx512f"))) static void add_window_lanes_avx512(const uint32_t* frames, const int64_t* starts,
                                                                       int count, int first, lane_sums* sums) {
    add_window_lanes_generic<frames_512, samples_512>(frames, starts, count, first, sums, false, nullptr);
}

__attribute__((target("avx2"))) static void add_window_squares_avx2(const uint32_t* frames, const int64_t* starts,
                                                                    int count, int first, lane_sums* sums,
                                                                    lane_squares* squares) {
    add_window_lanes_generic<frames_256, samples_256>(frames, starts, count, first, sums, true, squares);
}

__attribute__((target("avx512f"))) static void add_window_squares_avx512(const uint32_t* frames,
                                                                         const int64_t* starts, int count, int first,
                                                                         lane_sums* sums, lane_squares* squares) {
    add_window_lanes_generic<frames_512, samples_512>(frames, starts, count, first, sums, true, squares);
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
