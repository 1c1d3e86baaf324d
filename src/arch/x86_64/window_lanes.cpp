// The accumulation lanes in AVX2 (two registers per 16 lanes) and AVX-512
// (one register), written in the compiler's generic vectors.
#include <cstring>

#include "stats/window_lanes.h"

typedef uint32_t frame_lanes __attribute__((vector_size(LANES * sizeof(uint32_t))));
typedef int32_t sample_lanes __attribute__((vector_size(LANES * sizeof(int32_t))));

// Inlined into each function below, and so compiled for its instruction set.
__attribute__((always_inline)) static inline void add_window_lanes_generic(const uint32_t* frames,
                                                                           const int64_t* starts, int count,
                                                                           int first, lane_sums* sums) {
    sample_lanes total1{}, total2{}, minus1{}, minus2{};
    for (int e = 0; e < count; e++) {
        frame_lanes block;
        memcpy(&block, frames + starts[e] + first, sizeof block);
        sample_lanes a = reinterpret_cast<sample_lanes>(block << 16) >> 16;  // channel 1, sign-extended
        sample_lanes b = reinterpret_cast<sample_lanes>(block) >> 16;        // channel 2
        total1 += a;
        total2 += b;
        minus1 += a >> 31;  // -1 for every negative sample
        minus2 += b >> 31;
    }
    memcpy(sums->total1, &total1, sizeof total1);
    memcpy(sums->total2, &total2, sizeof total2);
    memcpy(sums->minus1, &minus1, sizeof minus1);
    memcpy(sums->minus2, &minus2, sizeof minus2);
}

__attribute__((target("avx2"))) static void add_window_lanes_avx2(const uint32_t* frames, const int64_t* starts,
                                                                  int count, int first, lane_sums* sums) {
    add_window_lanes_generic(frames, starts, count, first, sums);
}

__attribute__((target("avx512f"))) static void add_window_lanes_avx512(const uint32_t* frames, const int64_t* starts,
                                                                       int count, int first, lane_sums* sums) {
    add_window_lanes_generic(frames, starts, count, first, sums);
}

window_lanes_kernel* window_lanes_vector(vector_path path) {
    switch (path) {
    case path_avx2: return add_window_lanes_avx2;
    case path_avx512: return add_window_lanes_avx512;
    default: return nullptr;
    }
}
