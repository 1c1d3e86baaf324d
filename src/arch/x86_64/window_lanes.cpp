// The accumulation lanes in AVX2 (two registers per 16 lanes) and AVX-512
// (one register).
#include "stats/window_lanes_body.h"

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
