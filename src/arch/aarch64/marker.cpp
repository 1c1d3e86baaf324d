// The marker transform in NEON: channel 2 and the event flag are masked out
// of each frame, and the event frames get MARKER_LEVEL.
#include <arm_neon.h>

#include "frames/frame_kernels.h"
#include "frames/frames.h"

static void make_marker_frames_neon(uint32_t* target, const uint32_t* source, int64_t count) {
    const uint32x4_t marker_mask = vdupq_n_u32(MARKER_MASK);
    const uint32x4_t event_flag = vdupq_n_u32(EVENT_FLAG);
    const uint32x4_t marker_level = vdupq_n_u32(MARKER_LEVEL);
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        uint32x4_t frames = vld1q_u32(source + i);
        uint32x4_t levels = vandq_u32(vtstq_u32(frames, event_flag), marker_level);
        vst1q_u32(target + i, vorrq_u32(vandq_u32(frames, marker_mask), levels));
    }
    make_marker_frames_from(target, source, i, count);
}

marker_kernel* marker_vector(vector_path path) { return path == path_neon ? make_marker_frames_neon : nullptr; }
