// The event scan in AVX2 and AVX-512, branch-free: a block's event bits
// make a lane mask, the positions of its set lanes are gathered to the
// front of a register and stored whole; the list grows by the number of
// events.
#include <bit>
#include <immintrin.h>

#include "arch/x86_64/lane_table.h"
#include "frames/frames.h"
#include "stats/event_scan.h"

// Stores offset + each of the 8 indices at `positions` (only those of the
// set lanes, at the front, count).
__attribute__((target("avx2"))) static void store_positions_avx2(int64_t* positions, __m256i indices,
                                                                 int64_t offset) {
    const __m256i at = _mm256_set1_epi64x(offset);
    __m256i low = _mm256_cvtepu32_epi64(_mm256_castsi256_si128(indices));
    __m256i high = _mm256_cvtepu32_epi64(_mm256_extracti128_si256(indices, 1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(positions), _mm256_add_epi64(low, at));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(positions + 4), _mm256_add_epi64(high, at));
}

__attribute__((target("avx2,popcnt"))) static int64_t scan_events_avx2(const uint32_t* frames, int64_t count,
                                                                         int64_t offset, int64_t* positions,
                                                                         int* found, int room) {
    int listed = *found;
    int64_t i = 0;
    for (; i + SCAN_BLOCK <= count && listed + SCAN_BLOCK <= room; i += SCAN_BLOCK)
        for (int half = 0; half < SCAN_BLOCK; half += 8) {
            __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frames + i + half));
            __m256i flags = _mm256_slli_epi32(block, 31 - std::countr_zero(EVENT_FLAG));  // the flag to the sign
            auto mask = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(flags)));
            store_positions_avx2(positions + listed, set_lanes_avx2(mask), offset + i + half);
            listed += _mm_popcnt_u32(mask);
        }
    *found = listed;
    return scan_events_from(frames, i, count, offset, positions, found, room);
}

// In AVX-512 the positions of each half block are made whole and
// compressed in 64-bit lanes, one register a half.
__attribute__((target("avx512f,popcnt"))) static int64_t scan_events_avx512(const uint32_t* frames, int64_t count,
                                                                              int64_t offset, int64_t* positions,
                                                                              int* found, int room) {
    const __m512i event_flag = _mm512_set1_epi32(EVENT_FLAG);
    const __m512i block_step = _mm512_set1_epi64(SCAN_BLOCK);
    __m512i low_positions = _mm512_add_epi64(_mm512_set1_epi64(offset), _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7));
    __m512i high_positions = _mm512_add_epi64(low_positions, _mm512_set1_epi64(8));
    int listed = *found;
    int64_t i = 0;
    for (; i + SCAN_BLOCK <= count && listed + SCAN_BLOCK <= room; i += SCAN_BLOCK) {
        __mmask16 mask = _mm512_test_epi32_mask(_mm512_loadu_si512(frames + i), event_flag);
        auto low = static_cast<__mmask8>(mask), high = static_cast<__mmask8>(mask >> 8);
        _mm512_storeu_si512(positions + listed, _mm512_maskz_compress_epi64(low, low_positions));
        listed += _mm_popcnt_u32(low);
        _mm512_storeu_si512(positions + listed, _mm512_maskz_compress_epi64(high, high_positions));
        listed += _mm_popcnt_u32(high);
        low_positions = _mm512_add_epi64(low_positions, block_step);
        high_positions = _mm512_add_epi64(high_positions, block_step);
    }
    *found = listed;
    return scan_events_from(frames, i, count, offset, positions, found, room);
}

event_scan_kernel* event_scan_vector(vector_path path) {
    switch (path) {
    case path_avx2: return scan_events_avx2;
    case path_avx512: return scan_events_avx512;
    default: return nullptr;
    }
}
