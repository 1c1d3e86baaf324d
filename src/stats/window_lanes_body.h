// The accumulation's inner loop in the compiler's generic vectors, for the
// processor families whose vector paths compile it: each includes it into a
// function built for its instruction set, where it is inlined and so
// compiled for that set.
#pragma once

#include <cstring>

#include "stats/window_lanes.h"

typedef uint32_t frame_lanes __attribute__((vector_size(LANES * sizeof(uint32_t))));
typedef int32_t sample_lanes __attribute__((vector_size(LANES * sizeof(int32_t))));

__attribute__((always_inline)) inline void add_window_lanes_generic(const uint32_t* frames, const int64_t* starts,
                                                                    int count, int first, lane_sums* sums) {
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
