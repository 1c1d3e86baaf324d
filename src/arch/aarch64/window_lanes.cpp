// The accumulation lanes in NEON: 16 lanes are four registers per sum, all
// sixteen accumulators stay in registers. Shift-right-and-accumulate adds
// a sign-extended channel, or -1 for a negative sample, in one step.
#include <arm_neon.h>

#include "stats/window_lanes.h"

constexpr int QUADS = LANES / 4;

static void add_window_lanes_neon(const uint32_t* frames, const int64_t* starts, int count, int first,
                                  lane_sums* sums) {
    int32x4_t total1[QUADS], total2[QUADS], minus1[QUADS], minus2[QUADS];
    for (int q = 0; q < QUADS; q++) total1[q] = total2[q] = minus1[q] = minus2[q] = vdupq_n_s32(0);
    for (int e = 0; e < count; e++) {
        const uint32_t* window = frames + starts[e] + first;
        for (int q = 0; q < QUADS; q++) {
            int32x4_t block = vreinterpretq_s32_u32(vld1q_u32(window + 4 * q));
            int32x4_t channel1_high = vshlq_n_s32(block, 16);
            total1[q] = vsraq_n_s32(total1[q], channel1_high, 16);
            minus1[q] = vsraq_n_s32(minus1[q], channel1_high, 31);
            total2[q] = vsraq_n_s32(total2[q], block, 16);
            minus2[q] = vsraq_n_s32(minus2[q], block, 31);
        }
    }
    for (int q = 0; q < QUADS; q++) {
        vst1q_s32(sums->total1 + 4 * q, total1[q]);
        vst1q_s32(sums->total2 + 4 * q, total2[q]);
        vst1q_s32(sums->minus1 + 4 * q, minus1[q]);
        vst1q_s32(sums->minus2 + 4 * q, minus2[q]);
    }
}

window_lanes_kernel* window_lanes_vector(vector_path path) {
    return path == path_neon ? add_window_lanes_neon : nullptr;
}
