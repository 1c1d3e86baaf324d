// The marker transform in AVX2 and AVX-512: channel 2 and the event flag
// are masked out of each frame, and the event frames get MARKER_LEVEL.
#include <immintrin.h>

#include "frames/frame_kernels.h"
#include "frames/frames.h"

__attribute__((target("avx2"))) static void make_marker_frames_avx2(uint32_t* target, const uint32_t* source,
                                                                    int64_t count) {
    const __m256i marker_mask = _mm256_set1_epi32(static_cast<int>(MARKER_MASK));
    const __m256i event_flag = _mm256_set1_epi32(EVENT_FLAG);
    const __m256i marker_level = _mm256_set1_epi32(MARKER_LEVEL);
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i frames = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
        // A lane is all ones only when every bit of EVENT_FLAG is set in it, and zero otherwise.
        // ANDing it with marker_level then leaves MARKER_LEVEL in event lanes and 0 in the others.
        __m256i events = _mm256_cmpeq_epi32(_mm256_and_si256(frames, event_flag), event_flag);
        __m256i markers = _mm256_or_si256(_mm256_and_si256(frames, marker_mask), _mm256_and_si256(events, marker_level));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + i), markers);
    }
    // The fewer than 8 frames left after the last whole block are handled by
    // make_marker_frames_from, which starts at i.
    make_marker_frames_from(target, source, i, count);
}

__attribute__((target("avx512f"))) static void make_marker_frames_avx512(uint32_t* target, const uint32_t* source,
                                                                         int64_t count) {
    const __m512i marker_mask = _mm512_set1_epi32(static_cast<int>(MARKER_MASK));
    const __m512i event_flag = _mm512_set1_epi32(EVENT_FLAG);
    const __m512i marker_level = _mm512_set1_epi32(MARKER_LEVEL);
    int64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m512i frames = _mm512_loadu_si512(source + i);
        __mmask16 events = _mm512_test_epi32_mask(frames, event_flag);
        __m512i masked = _mm512_and_si512(frames, marker_mask);
        // In the lanes where events is set, the masked frame is ORed with MARKER_LEVEL. All other
        // lanes keep the masked frame unchanged.
        _mm512_storeu_si512(target + i, _mm512_mask_or_epi32(masked, events, masked, marker_level));
    }
    // The tail of fewer than 16 frames is finished from i, the same way as in the AVX2 path.
    make_marker_frames_from(target, source, i, count);
}

marker_kernel* marker_vector(vector_path path) {
    switch (path) {
    case path_avx2: return make_marker_frames_avx2;
    case path_avx512: return make_marker_frames_avx512;
    // Paths without a vector kernel here get nullptr.
    default: return nullptr;
    }
}
