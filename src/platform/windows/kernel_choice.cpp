// The window kernel on Windows: built once for each instruction set (see
// CMakeLists.txt) and chosen once, by what this processor has.
#include "stats/window_lanes.h"

void add_window_lanes_v4(const uint32_t* frames, const int64_t* starts, int count, int first, lane_sums* sums);
void add_window_lanes_avx2(const uint32_t* frames, const int64_t* starts, int count, int first, lane_sums* sums);
void add_window_lanes_default(const uint32_t* frames, const int64_t* starts, int count, int first, lane_sums* sums);

typedef void window_kernel(const uint32_t*, const int64_t*, int, int, lane_sums*);

// x86-64-v4: the AVX-512 foundation with its byte, word, double-word,
// quad-word and vector-length extensions.
static window_kernel* best_window_kernel() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512cd"))
        return add_window_lanes_v4;
    if (__builtin_cpu_supports("avx2")) return add_window_lanes_avx2;
    return add_window_lanes_default;
}

void add_window_lanes(const uint32_t* frames, const int64_t* starts, int count, int first, lane_sums* sums) {
    static window_kernel* const kernel = best_window_kernel();
    kernel(frames, starts, count, first, sums);
}
