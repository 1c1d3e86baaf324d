// The accumulation lanes in NEON: 16 lanes are four registers per sum, all
// the accumulators stay in registers. A frame adds in three steps (see
// stats/packed_lanes.h), shift-right-and-accumulate putting channel 2 and
// the negative samples' sign bits in with their shifts. With squares, the
// frames are also loaded with their channels apart, and each channel's
// samples square in widening 16-bit multiplies.
#include <arm_neon.h>

#include "stats/packed_lanes.h"
#include "stats/window_lanes.h"

constexpr int QUADS = LANES / 4;

// Adds the four squares (each at most 2^30) to a lane quad's two parts.
static inline void add_squares(int32x4_t squares, uint32x4_t* wrapped, uint32x4_t* high) {
    uint32x4_t square = vreinterpretq_u32_s32(squares);
    *wrapped = vaddq_u32(*wrapped, square);
    *high = vsraq_n_u32(*high, square, 16);
}

// Inlined into the kernels below; `with_squares` and `masked` are
// constants there, so the plain kernel carries no trace of the squares or
// of the mask (`masked`: each frame is taken as frame & keep_bits).
__attribute__((always_inline)) static inline void add_window_lanes_quads(const uint32_t* frames,
                                                                         const int64_t* starts, int count,
                                                                         int first, lane_sums* sums,
                                                                         bool with_squares,
                                                                         lane_squares* squares, bool masked,
                                                                         uint32_t keep_bits) {
    const uint32x4_t keep = vdupq_n_u32(keep_bits);
    const int16x8_t keep1 = vdupq_n_s16(static_cast<int16_t>(keep_bits & 0xFFFF));
    const int16x8_t keep2 = vdupq_n_s16(static_cast<int16_t>(keep_bits >> 16));
    uint32x4_t frame_total[QUADS];
    int32x4_t total2[QUADS];
    uint16x8_t negatives[QUADS];
    uint32x4_t wrapped1[QUADS], high1[QUADS], wrapped2[QUADS], high2[QUADS];
    for (int q = 0; q < QUADS; q++) {
        frame_total[q] = vdupq_n_u32(0);
        total2[q] = vdupq_n_s32(0);
        negatives[q] = vdupq_n_u16(0);
        wrapped1[q] = high1[q] = wrapped2[q] = high2[q] = vdupq_n_u32(0);
    }
    for (int e = 0; e < count; e++) {
        const uint32_t* window = frames + starts[e] + first;
        for (int q = 0; q < QUADS; q++) {
            uint32x4_t block = vld1q_u32(window + 4 * q);
            if (masked) block = vandq_u32(block, keep);
            frame_total[q] = vaddq_u32(frame_total[q], block);
            total2[q] = vsraq_n_s32(total2[q], vreinterpretq_s32_u32(block), 16);
            negatives[q] = vsraq_n_u16(negatives[q], vreinterpretq_u16_u32(block), 15);
        }
        if (with_squares)
            for (int q = 0; q < QUADS; q += 2) {
                // Eight frames: channel 1 in val[0], channel 2 in val[1].
                int16x8x2_t samples = vld2q_s16(reinterpret_cast<const int16_t*>(window + 4 * q));
                int16x8_t a = samples.val[0], b = samples.val[1];
                if (masked) a = vandq_s16(a, keep1), b = vandq_s16(b, keep2);
                add_squares(vmull_s16(vget_low_s16(a), vget_low_s16(a)), &wrapped1[q], &high1[q]);
                add_squares(vmull_high_s16(a, a), &wrapped1[q + 1], &high1[q + 1]);
                add_squares(vmull_s16(vget_low_s16(b), vget_low_s16(b)), &wrapped2[q], &high2[q]);
                add_squares(vmull_high_s16(b, b), &wrapped2[q + 1], &high2[q + 1]);
            }
    }
    for (int q = 0; q < QUADS; q++) {
        uint32x4_t negative_halves = vreinterpretq_u32_u16(negatives[q]);
        int32x4_t total1, minus1, minus2;
        unpack_lane_sums(frame_total[q], total2[q], negative_halves, &total1, &minus1, &minus2);
        vst1q_s32(sums->total1 + 4 * q, total1);
        vst1q_s32(sums->total2 + 4 * q, total2[q]);
        vst1q_s32(sums->minus1 + 4 * q, minus1);
        vst1q_s32(sums->minus2 + 4 * q, minus2);
        if (with_squares) {
            vst1q_u32(squares->wrapped1 + 4 * q, wrapped1[q]);
            vst1q_u32(squares->high1 + 4 * q, high1[q]);
            vst1q_u32(squares->wrapped2 + 4 * q, wrapped2[q]);
            vst1q_u32(squares->high2 + 4 * q, high2[q]);
        }
    }
}

static void add_window_lanes_neon(const uint32_t* frames, const int64_t* starts, int count, int first,
                                  uint32_t keep_bits, lane_sums* sums) {
    if (keep_bits == ~0u) add_window_lanes_quads(frames, starts, count, first, sums, false, nullptr, false, keep_bits);
    else add_window_lanes_quads(frames, starts, count, first, sums, false, nullptr, true, keep_bits);
}

static void add_window_squares_neon(const uint32_t* frames, const int64_t* starts, int count, int first,
                                    uint32_t keep_bits, lane_sums* sums, lane_squares* squares) {
    if (keep_bits == ~0u) add_window_lanes_quads(frames, starts, count, first, sums, true, squares, false, keep_bits);
    else add_window_lanes_quads(frames, starts, count, first, sums, true, squares, true, keep_bits);
}

// Each channel's samples widened to 32 bits and multiplied into 64-bit
// lanes by the long multiply-accumulate: 8 frames a pass, in eight
// accumulators.
static void add_products_neon(const uint32_t* frames, const int64_t* starts, const int32_t* weights, int count,
                              int first, uint32_t keep_bits, lane_products* products) {
    const uint32x4_t keep = vdupq_n_u32(keep_bits);
    for (int part = 0; part < LANES; part += 8) {
        int64x2_t totals1[4], totals2[4];
        for (int pair = 0; pair < 4; pair++) totals1[pair] = totals2[pair] = vdupq_n_s64(0);
        for (int e = 0; e < count; e++) {
            const uint32_t* block = frames + starts[e] + first + part;
            int32x4_t weight1 = vdupq_n_s32(weights[2 * e]), weight2 = vdupq_n_s32(weights[2 * e + 1]);
            for (int quad = 0; quad < 2; quad++) {
                int32x4_t frames4 = vreinterpretq_s32_u32(vandq_u32(vld1q_u32(block + 4 * quad), keep));
                int32x4_t a = vshrq_n_s32(vshlq_n_s32(frames4, 16), 16), b = vshrq_n_s32(frames4, 16);
                totals1[2 * quad] = vmlal_s32(totals1[2 * quad], vget_low_s32(a), vget_low_s32(weight1));
                totals1[2 * quad + 1] = vmlal_high_s32(totals1[2 * quad + 1], a, weight1);
                totals2[2 * quad] = vmlal_s32(totals2[2 * quad], vget_low_s32(b), vget_low_s32(weight2));
                totals2[2 * quad + 1] = vmlal_high_s32(totals2[2 * quad + 1], b, weight2);
            }
        }
        for (int pair = 0; pair < 4; pair++) {
            vst1q_s64(products->products1 + part + 2 * pair, totals1[pair]);
            vst1q_s64(products->products2 + part + 2 * pair, totals2[pair]);
        }
    }
}

// The squares, then the products in a pass of their own.
static void add_window_products_neon(const uint32_t* frames, const int64_t* starts, int count, int first,
                                     uint32_t keep_bits, const window_weights* weights, lane_sums* sums,
                                     lane_squares* squares, lane_products* products) {
    add_window_squares_neon(frames, starts, count, first, keep_bits, sums, squares);
    add_products_neon(frames, starts, weights->sums, count, first, keep_bits, products);
}

window_lanes_kernel* window_lanes_vector(vector_path path) {
    return path == path_neon ? add_window_lanes_neon : nullptr;
}

window_squares_kernel* window_squares_vector(vector_path path) {
    return path == path_neon ? add_window_squares_neon : nullptr;
}

// The long multiply-accumulate takes any weight whole.
window_products_kernel* window_products_vector(vector_path path, weight_size) {
    return path == path_neon ? add_window_products_neon : nullptr;
}
