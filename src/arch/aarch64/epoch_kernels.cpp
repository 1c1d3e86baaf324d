// The window options' loops in NEON: the range and the baseline sums take
// four frames a register (both channels as 16-bit lanes for the range).
#include <arm_neon.h>

#include "frames/frames.h"
#include "stats/epoch_kernels.h"

// A window that is not a whole number of registers ends with a register
// that overlaps the one before, which changes no extreme; one shorter than
// a register is padded with its first frame.
static channel_pair window_range_neon(const uint32_t* window, int length, uint32_t keep_bits) {
    if (length == 0) return {0, 0};
    uint32_t padded[4];
    if (length < 4) {
        for (int j = 0; j < 4; j++) padded[j] = window[j < length ? j : 0];
        window = padded, length = 4;
    }
    const uint32x4_t keep = vdupq_n_u32(keep_bits);
    int16x8_t low = vdupq_n_s16(32767), high = vdupq_n_s16(-32768);
    for (int j = 0;; j += 4) {
        if (j + 4 > length) j = length - 4;
        int16x8_t block = vreinterpretq_s16_u32(vandq_u32(vld1q_u32(window + j), keep));
        low = vminq_s16(low, block);
        high = vmaxq_s16(high, block);
        if (j + 4 == length) break;
    }
    // Even 16-bit lanes are channel 1, odd ones channel 2.
    int16x8x2_t lows = vuzpq_s16(low, low), highs = vuzpq_s16(high, high);
    return {int64_t{vmaxvq_s16(highs.val[0])} - vminvq_s16(lows.val[0]),
            int64_t{vmaxvq_s16(highs.val[1])} - vminvq_s16(lows.val[1])};
}

// One level of the table of extremes, 4 frames a register, the last
// frames one by one. All four registers are loaded before the stores, so
// in place the entries i + step that the stores overwrite were read first.
static void extremes_step_neon(const uint32_t* high_from, const uint32_t* low_from, uint32_t keep_bits, int count,
                               int step, uint32_t* high, uint32_t* low) {
    const uint32x4_t keep = vdupq_n_u32(keep_bits);
    auto load = [&](const uint32_t* at) { return vreinterpretq_s16_u32(vandq_u32(vld1q_u32(at), keep)); };
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        int16x8_t h = load(high_from + i), h_next = load(high_from + i + step);
        int16x8_t l = load(low_from + i), l_next = load(low_from + i + step);
        vst1q_u32(high + i, vreinterpretq_u32_s16(vmaxq_s16(h, h_next)));
        vst1q_u32(low + i, vreinterpretq_u32_s16(vminq_s16(l, l_next)));
    }
    auto load_one = [&](const uint32_t* at) { return vreinterpret_s16_u32(vdup_n_u32(*at & keep_bits)); };
    for (; i < count; i++) {
        int16x4_t h = load_one(high_from + i), h_next = load_one(high_from + i + step);
        int16x4_t l = load_one(low_from + i), l_next = load_one(low_from + i + step);
        high[i] = vget_lane_u32(vreinterpret_u32_s16(vmax_s16(h, h_next)), 0);
        low[i] = vget_lane_u32(vreinterpret_u32_s16(vmin_s16(l, l_next)), 0);
    }
}

// Each whole block 4 frames a register, its two halves and then its two
// 32-bit lanes taken together; the last, shorter block frame by frame.
static void block_extremes_neon(const uint32_t* frames, int count, uint32_t keep_bits, uint32_t* high,
                                uint32_t* low) {
    static_assert(BLOCK_FRAMES % 4 == 0);
    const uint32x4_t keep = vdupq_n_u32(keep_bits);
    auto load = [&](const uint32_t* at) { return vreinterpretq_s16_u32(vandq_u32(vld1q_u32(at), keep)); };
    int b = 0;
    for (; (b + 1) * BLOCK_FRAMES <= count; b++) {
        const uint32_t* block = frames + b * BLOCK_FRAMES;
        int16x8_t h = load(block), l = h;
        for (int j = 4; j < BLOCK_FRAMES; j += 4) {
            int16x8_t next = load(block + j);
            h = vmaxq_s16(h, next);
            l = vminq_s16(l, next);
        }
        int16x4_t h2 = vmax_s16(vget_low_s16(h), vget_high_s16(h));
        int16x4_t l2 = vmin_s16(vget_low_s16(l), vget_high_s16(l));
        h2 = vmax_s16(h2, vreinterpret_s16_u32(vrev64_u32(vreinterpret_u32_s16(h2))));
        l2 = vmin_s16(l2, vreinterpret_s16_u32(vrev64_u32(vreinterpret_u32_s16(l2))));
        high[b] = vget_lane_u32(vreinterpret_u32_s16(h2), 0);
        low[b] = vget_lane_u32(vreinterpret_u32_s16(l2), 0);
    }
    block_extremes_frame_by_frame(frames + b * BLOCK_FRAMES, count - b * BLOCK_FRAMES, keep_bits, high + b, low + b);
}

// Up to 16384 frames of at most 2^15 each: 32-bit lanes cannot wrap. The last
// frames, fewer than a register, are added one by one.
static channel_pair window_sum_neon(const uint32_t* window, int length, uint32_t keep_bits) {
    const uint32x4_t keep = vdupq_n_u32(keep_bits);
    int32x4_t total1 = vdupq_n_s32(0), total2 = vdupq_n_s32(0);
    int j = 0;
    for (; j + 4 <= length; j += 4) {
        int32x4_t block = vreinterpretq_s32_u32(vandq_u32(vld1q_u32(window + j), keep));
        total1 = vsraq_n_s32(total1, vshlq_n_s32(block, 16), 16);
        total2 = vsraq_n_s32(total2, block, 16);
    }
    int64_t sum1 = vaddvq_s32(total1), sum2 = vaddvq_s32(total2);
    for (; j < length; j++) {
        uint32_t frame = window[j] & keep_bits;
        sum1 += static_cast<int16_t>(frame & 0xFFFF), sum2 += static_cast<int16_t>(frame >> 16);
    }
    return {sum1, sum2};
}


static void window_sums_neon(const uint32_t* frames, const int64_t* starts, int count, int length,
                             uint32_t keep_bits, channel_pair* sums) {
    for (int e = 0; e < count; e++) sums[e] = window_sum_neon(frames + starts[e], length, keep_bits);
}

static const epoch_kernel_set neon_kernels = {window_range_neon,       extremes_step_neon,
                                              table_ranges_one_by_one, block_extremes_neon,
                                              window_sums_neon,        compress_dropouts_by_bytes};

const epoch_kernel_set* epoch_kernels_vector(vector_path path) { return path == path_neon ? &neon_kernels : nullptr; }
