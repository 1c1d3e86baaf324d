// The event scan in NEON: the event bits of a block of 16 frames make a
// 16-bit mask in a few vector steps, and the mask's bits give the positions
// in order. NEON has no compress, and a table gather per four frames costs
// more than walking the few bits of a block.
#include <arm_neon.h>
#include <bit>

#include "frames/frames.h"
#include "stats/event_scan.h"

static bool quiet_neon(const uint32_t* frames) {
    uint32x4_t any = vld1q_u32(frames);
    for (int64_t i = 4; i < QUIET_STRETCH; i += 4) any = vorrq_u32(any, vld1q_u32(frames + i));
    return vmaxvq_u32(vandq_u32(any, vdupq_n_u32(EVENT_FLAG))) == 0;
}

// Bit i set when frame i of the 16 from `frames` on has EVENT_FLAG.
static uint32_t event_mask_neon(const uint32_t* frames) {
    const uint32x4_t event_flag = vdupq_n_u32(EVENT_FLAG);
    uint16x8_t low = vcombine_u16(vmovn_u32(vtstq_u32(vld1q_u32(frames), event_flag)),
                                  vmovn_u32(vtstq_u32(vld1q_u32(frames + 4), event_flag)));
    uint16x8_t high = vcombine_u16(vmovn_u32(vtstq_u32(vld1q_u32(frames + 8), event_flag)),
                                   vmovn_u32(vtstq_u32(vld1q_u32(frames + 12), event_flag)));
    const uint8x16_t lane_bits = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    uint8x16_t bits = vandq_u8(vcombine_u8(vmovn_u16(low), vmovn_u16(high)), lane_bits);
    return vaddv_u8(vget_low_u8(bits)) | static_cast<uint32_t>(vaddv_u8(vget_high_u8(bits))) << 8;
}

static int list_block_neon(const uint32_t* frames, int64_t offset, int64_t* positions) {
    int listed = 0;
    for (uint32_t mask = event_mask_neon(frames); mask != 0; mask &= mask - 1)
        positions[listed++] = offset + std::countr_zero(mask);
    return listed;
}

static int64_t scan_events_neon(const uint32_t* frames, int64_t count, int64_t offset, int64_t* positions,
                                int* found, int room) {
    return scan_blocks<quiet_neon, list_block_neon>(frames, count, offset, positions, found, room);
}

event_scan_kernel* event_scan_vector(vector_path path) { return path == path_neon ? scan_events_neon : nullptr; }
