// The keep filter in AVX2 and AVX-512.
#include <cstring>
#include <immintrin.h>

#include "arch/x86_64/lane_table.h"
#include "frames/frame_kernels.h"
#include "frames/frames.h"

// Each block's mask is also stored as keep bits when they are asked for
// (`noting`, a constant in each kernel below: the plain loop is as it was).
template <bool noting>
__attribute__((target("avx2,popcnt"), always_inline)) static inline int64_t copy_kept_avx2_loop(
    uint32_t* target, const uint32_t* source, int64_t count, uint64_t* keep_words) {
    // kept counts the frames already written to target, and i is the next source frame. The loop
    // takes only whole blocks of 8; copy_kept_from gets both counters and carries on from frame i,
    // with its writes starting at target + kept.
    int64_t kept = 0, i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
        // Each frame's bit 0 is shifted up to the sign bit, and movemask gathers those bits into
        // an 8-bit mask. For example, with frames 0 and 2 of a block kept, mask is 0b101,
        // set_lanes_avx2 puts lanes 0 and 2 first, and kept grows by 2.
        auto mask = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(block, 31))));
        // The store writes all 8 lanes. Lanes past the kept frames are overwritten by the next
        // block's store, because it starts at the new kept.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + kept),
                            _mm256_permutevar8x32_epi32(block, set_lanes_avx2(mask)));
        kept += _mm_popcnt_u32(mask);
        // One keep byte per block of 8 frames, at byte i / 8, with bit j standing for frame i + j.
        if (noting) reinterpret_cast<uint8_t*>(keep_words)[i / 8] = static_cast<uint8_t>(mask);
    }
    return copy_kept_from(target, source, i, count, kept, keep_words);
}

__attribute__((target("avx2,popcnt"))) static int64_t copy_kept_avx2(uint32_t* target, const uint32_t* source,
                                                                       int64_t count, uint64_t* keep_words) {
    // With no keep_words, the false instantiation drops the byte store from the loop entirely.
    if (keep_words == nullptr) return copy_kept_avx2_loop<false>(target, source, count, nullptr);
    return copy_kept_avx2_loop<true>(target, source, count, keep_words);
}

template <bool noting>
__attribute__((target("avx512f,popcnt"), always_inline)) static inline int64_t copy_kept_avx512_loop(
    uint32_t* target, const uint32_t* source, int64_t count, uint64_t* keep_words) {
    const __m512i keep_bit = _mm512_set1_epi32(KEEP_FLAG);
    int64_t kept = 0, i = 0;
    for (; i + 16 <= count; i += 16) {
        __m512i block = _mm512_loadu_si512(source + i);
        __mmask16 mask = _mm512_test_epi32_mask(block, keep_bit);
        // Compress packs the kept frames to the front and zeroes the rest, and the whole 16-lane
        // register is stored.
        _mm512_storeu_si512(target + kept, _mm512_maskz_compress_epi32(mask, block));
        kept += _mm_popcnt_u32(mask);
        // The 16-bit mask fills two keep bytes from byte i / 8. On little-endian x86, bit j still
        // stands for frame i + j.
        if (noting) memcpy(reinterpret_cast<uint8_t*>(keep_words) + i / 8, &mask, sizeof mask);
    }
    return copy_kept_from(target, source, i, count, kept, keep_words);
}

__attribute__((target("avx512f,popcnt"))) static int64_t copy_kept_avx512(uint32_t* target, const uint32_t* source,
                                                                            int64_t count, uint64_t* keep_words) {
    if (keep_words == nullptr) return copy_kept_avx512_loop<false>(target, source, count, nullptr);
    return copy_kept_avx512_loop<true>(target, source, count, keep_words);
}

// Any path other than AVX2 and AVX-512 gets nullptr.
copy_kept_kernel* copy_kept_vector(vector_path path) {
    switch (path) {
    case path_avx2: return copy_kept_avx2;
    case path_avx512: return copy_kept_avx512;
    default: return nullptr;
    }
}
