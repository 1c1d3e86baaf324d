// The set lanes of an 8-bit lane mask, in order: what AVX2, which has no
// compress, gathers frames and event positions with.
#pragma once

#include <array>
#include <cstdint>
#include <immintrin.h>

// For each mask, the indices of its set lanes from the lowest, 3 bits each.
inline constexpr std::array<uint32_t, 256> set_lane_table = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t mask = 0; mask < 256; mask++) {
        uint32_t packed = 0, slot = 0;
        for (uint32_t lane = 0; lane < 8; lane++)
            if (mask & (1u << lane)) packed |= lane << (3 * slot++);
        table[mask] = packed;
    }
    return table;
}();

// The indices of the set lanes of `mask` in the first lanes, in order (0 in
// the lanes after them).
__attribute__((target("avx2"))) inline __m256i set_lanes_avx2(uint32_t mask) {
    const __m256i lane_shifts = _mm256_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21);
    __m256i packed = _mm256_set1_epi32(static_cast<int>(set_lane_table[mask]));
    return _mm256_and_si256(_mm256_srlv_epi32(packed, lane_shifts), _mm256_set1_epi32(7));
}
