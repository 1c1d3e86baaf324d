// The event scan in AVX2 and AVX-512: a block's event bits make a lane
// mask, the positions of its set lanes are gathered to the front of a
// register and stored whole, and the list grows by the number of events,
// without a branch.
#include <bit>
#include <immintrin.h>

#include "arch/x86_64/lane_table.h"
#include "frames/frames.h"
#include "stats/event_scan.h"

__attribute__((target("avx2"))) static inline bool quiet_avx2(const uint32_t* frames) {
    __m256i any = _mm256_setzero_si256();
    for (int64_t i = 0; i < QUIET_STRETCH; i += 8)
        any = _mm256_or_si256(any, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frames + i)));
    return _mm256_testz_si256(any, _mm256_set1_epi32(EVENT_FLAG));
}

// In AVX2, which has no compress, half a block at a time: the set lanes'
// indices from a table, widened to positions.
__attribute__((target("avx2,popcnt"))) static inline int list_block_avx2(const uint32_t* frames, int64_t offset,
                                                                           int64_t* positions) {
    int listed = 0;
    for (int half = 0; half < SCAN_BLOCK; half += 8) {
        __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frames + half));
        __m256i flags = _mm256_slli_epi32(block, 31 - std::countr_zero(EVENT_FLAG));  // the flag to the sign
        auto mask = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(flags)));
        __m256i indices = set_lanes_avx2(mask);
        const __m256i at = _mm256_set1_epi64x(offset + half);
        __m256i low = _mm256_cvtepu32_epi64(_mm256_castsi256_si128(indices));
        __m256i high = _mm256_cvtepu32_epi64(_mm256_extracti128_si256(indices, 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(positions + listed), _mm256_add_epi64(low, at));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(positions + listed + 4), _mm256_add_epi64(high, at));
        listed += _mm_popcnt_u32(mask);
    }
    return listed;
}

__attribute__((target("avx512f"))) static inline bool quiet_avx512(const uint32_t* frames) {
    __m512i any = _mm512_setzero_si512();
    for (int64_t i = 0; i < QUIET_STRETCH; i += 16) any = _mm512_or_si512(any, _mm512_loadu_si512(frames + i));
    return _mm512_test_epi32_mask(any, _mm512_set1_epi32(EVENT_FLAG)) == 0;
}

// In AVX-512 the positions of each half block are made whole and
// compressed in 64-bit lanes, one register a half.
__attribute__((target("avx512f,popcnt"))) static inline int list_block_avx512(const uint32_t* frames,
                                                                                int64_t offset,
                                                                                int64_t* positions) {
    __mmask16 mask = _mm512_test_epi32_mask(_mm512_loadu_si512(frames), _mm512_set1_epi32(EVENT_FLAG));
    auto low = static_cast<__mmask8>(mask), high = static_cast<__mmask8>(mask >> 8);
    __m512i low_positions = _mm512_add_epi64(_mm512_set1_epi64(offset), _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7));
    __m512i high_positions = _mm512_add_epi64(low_positions, _mm512_set1_epi64(8));
    int low_count = _mm_popcnt_u32(low);
    _mm512_storeu_si512(positions, _mm512_maskz_compress_epi64(low, low_positions));
    _mm512_storeu_si512(positions + low_count, _mm512_maskz_compress_epi64(high, high_positions));
    return low_count + _mm_popcnt_u32(high);
}

__attribute__((target("avx2,popcnt"))) static int64_t scan_events_avx2(const uint32_t* frames, int64_t count,
                                                                         int64_t offset, int64_t* positions,
                                                                         int* found, int room) {
    return scan_blocks<quiet_avx2, list_block_avx2>(frames, count, offset, positions, found, room);
}

__attribute__((target("avx512f,popcnt"))) static int64_t scan_events_avx512(const uint32_t* frames, int64_t count,
                                                                              int64_t offset, int64_t* positions,
                                                                              int* found, int room) {
    return scan_blocks<quiet_avx512, list_block_avx512>(frames, count, offset, positions, found, room);
}

event_scan_kernel* event_scan_vector(vector_path path) {
    switch (path) {
    case path_avx2: return scan_events_avx2;
    case path_avx512: return scan_events_avx512;
    default: return nullptr;
    }
}
