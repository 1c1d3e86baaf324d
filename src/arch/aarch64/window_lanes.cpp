// The accumulation lanes in NEON: 16 lanes are four registers per sum, all
// sixteen accumulators stay in registers. Shift-right-and-accumulate adds
// a sign-extended channel, or -1 for a negative sample, in one step; with
// squares, also a square's high half.
#include <arm_neon.h>

#include "stats/window_lanes.h"

constexpr int QUADS = LANES / 4;

// Inlined into both kernels below; `with_squares` is a constant there, so
// the plain kernel carries no trace of the squares.
__attribute__((always_inline)) static inline void add_window_lanes_quads(const uint32_t* frames,
                                                                         const int64_t* starts, int count,
                                                                         int first, lane_sums* sums,
                                                                         bool with_squares,
                                                                         lane_squares* squares) {
    int32x4_t total1[QUADS], total2[QUADS], minus1[QUADS], minus2[QUADS];
    uint32x4_t wrapped1[QUADS], high1[QUADS], wrapped2[QUADS], high2[QUADS];
    for (int q = 0; q < QUADS; q++) total1[q] = total2[q] = minus1[q] = minus2[q] = vdupq_n_s32(0);
    for (int q = 0; q < QUADS; q++) wrapped1[q] = high1[q] = wrapped2[q] = high2[q] = vdupq_n_u32(0);
    for (int e = 0; e < count; e++) {
        const uint32_t* window = frames + starts[e] + first;
        for (int q = 0; q < QUADS; q++) {
            int32x4_t block = vreinterpretq_s32_u32(vld1q_u32(window + 4 * q));
            int32x4_t channel1_high = vshlq_n_s32(block, 16);
            total1[q] = vsraq_n_s32(total1[q], channel1_high, 16);
            minus1[q] = vsraq_n_s32(minus1[q], channel1_high, 31);
            total2[q] = vsraq_n_s32(total2[q], block, 16);
            minus2[q] = vsraq_n_s32(minus2[q], block, 31);
            if (with_squares) {
                int32x4_t a = vshrq_n_s32(channel1_high, 16), b = vshrq_n_s32(block, 16);
                uint32x4_t square1 = vreinterpretq_u32_s32(vmulq_s32(a, a));  // at most 2^30
                uint32x4_t square2 = vreinterpretq_u32_s32(vmulq_s32(b, b));
                wrapped1[q] = vaddq_u32(wrapped1[q], square1);
                high1[q] = vsraq_n_u32(high1[q], square1, 16);
                wrapped2[q] = vaddq_u32(wrapped2[q], square2);
                high2[q] = vsraq_n_u32(high2[q], square2, 16);
            }
        }
    }
    for (int q = 0; q < QUADS; q++) {
        vst1q_s32(sums->total1 + 4 * q, total1[q]);
        vst1q_s32(sums->total2 + 4 * q, total2[q]);
        vst1q_s32(sums->minus1 + 4 * q, minus1[q]);
        vst1q_s32(sums->minus2 + 4 * q, minus2[q]);
        if (with_squares) {
            vst1q_u32(squares->wrapped1 + 4 * q, wrapped1[q]);
            vst1q_u32(squares->high1 + 4 * q, high1[q]);
            vst1q_u32(squares->wrapped2 + 4 * q, wrapped2[q]);
            vst1q_u32(squares->high2 + 4 * q, high2[q]);
        }
    }
}

static void add_window_lanes_neon(const uint32_t* frames, const int64_t* starts, int count, int first,
                                  lane_sums* sums) {
    add_window_lanes_quads(frames, starts, count, first, sums, false, nullptr);
}

static void add_window_squares_neon(const uint32_t* frames, const int64_t* starts, int count, int first,
                                    lane_sums* sums, lane_squares* squares) {
    add_window_lanes_quads(frames, starts, count, first, sums, true, squares);
}

window_lanes_kernel* window_lanes_vector(vector_path path) {
    return path == path_neon ? add_window_lanes_neon : nullptr;
}

window_squares_kernel* window_squares_vector(vector_path path) {
    return path == path_neon ? add_window_squares_neon : nullptr;
}
