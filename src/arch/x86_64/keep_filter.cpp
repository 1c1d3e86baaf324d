// The keep filter in AVX2 and AVX-512.
#include <immintrin.h>

#include "arch/x86_64/lane_table.h"
#include "frames/frame_kernels.h"
#include "frames/frames.h"

__attribute__((target("avx2,popcnt"))) static int64_t copy_kept_avx2(uint32_t* target, const uint32_t* source,
                                                                       int64_t count) {
    int64_t kept = 0, i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
        auto mask = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(block, 31))));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + kept),
                            _mm256_permutevar8x32_epi32(block, set_lanes_avx2(mask)));
        kept += _mm_popcnt_u32(mask);
    }
    return copy_kept_from(target, source, i, count, kept);
}

__attribute__((target("avx512f,popcnt"))) static int64_t copy_kept_avx512(uint32_t* target, const uint32_t* source,
                                                                            int64_t count) {
    const __m512i keep_bit = _mm512_set1_epi32(KEEP_FLAG);
    int64_t kept = 0, i = 0;
    for (; i + 16 <= count; i += 16) {
        __m512i block = _mm512_loadu_si512(source + i);
        __mmask16 mask = _mm512_test_epi32_mask(block, keep_bit);
        _mm512_storeu_si512(target + kept, _mm512_maskz_compress_epi32(mask, block));
        kept += _mm_popcnt_u32(mask);
    }
    return copy_kept_from(target, source, i, count, kept);
}

copy_kept_kernel* copy_kept_vector(vector_path path) {
    switch (path) {
    case path_avx2: return copy_kept_avx2;
    case path_avx512: return copy_kept_avx512;
    default: return nullptr;
    }
}
