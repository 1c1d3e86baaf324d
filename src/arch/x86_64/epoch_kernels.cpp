// The window options' loops in AVX2 and AVX-512 (with AVX-512BW for the
// range's 16-bit lanes).
#include <cstring>
// GCC 12's AVX-512 intrinsics fill the lanes they leave alone from a value
// that is undefined on purpose, which its warnings of uninitialized values
// report; clang's have no such warnings.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "frames/frames.h"
#include "stats/epoch_kernels.h"

__attribute__((target("avx2"))) static inline __m256i channel1_of(__m256i frames) {
    return _mm256_srai_epi32(_mm256_slli_epi32(frames, 16), 16);
}

__attribute__((target("avx2"))) static inline __m256i channel2_of(__m256i frames) {
    return _mm256_srai_epi32(frames, 16);
}

__attribute__((target("avx2"))) static int32_t lane_total(__m256i lanes) {
    __m128i total = _mm_add_epi32(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
    total = _mm_add_epi32(total, _mm_shuffle_epi32(total, _MM_SHUFFLE(1, 0, 3, 2)));
    total = _mm_add_epi32(total, _mm_shuffle_epi32(total, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(total);
}

// The range of each channel from the 16-bit lanes of the lowest and the
// highest samples (channel 1 in the even lanes, channel 2 in the odd),
// reduced together: the lowest as the highest of their complements (~x is
// -x - 1, so it turns the order round and cannot overflow), both halved
// down to one 32-bit lane holding channel 1's and channel 2's.
__attribute__((target("avx2"))) static channel_pair range_of_lanes(__m256i low, __m256i high) {
    __m256i complements = _mm256_xor_si256(low, _mm256_set1_epi32(-1));
    __m128i highs = _mm_max_epi16(_mm256_castsi256_si128(high), _mm256_extracti128_si256(high, 1));
    __m128i lows = _mm_max_epi16(_mm256_castsi256_si128(complements), _mm256_extracti128_si256(complements, 1));
    __m128i both = _mm_max_epi16(_mm_unpacklo_epi64(highs, lows), _mm_unpackhi_epi64(highs, lows));
    both = _mm_max_epi16(both, _mm_shuffle_epi32(both, _MM_SHUFFLE(2, 3, 0, 1)));
    auto highest = static_cast<uint32_t>(_mm_cvtsi128_si32(both));
    auto complement_of_lowest = static_cast<uint32_t>(_mm_extract_epi32(both, 2));
    int64_t low1 = ~static_cast<int16_t>(complement_of_lowest & 0xFFFF);
    int64_t low2 = ~static_cast<int16_t>(complement_of_lowest >> 16);
    return {static_cast<int16_t>(highest & 0xFFFF) - low1, static_cast<int16_t>(highest >> 16) - low2};
}

// Both channels' samples as 16-bit lanes, so one minimum and one maximum
// take 8 frames; a window that is not a whole number of registers ends
// with a register that overlaps the one before, which changes no extreme.
// A window shorter than a register is padded with its first frame.
__attribute__((target("avx2"))) static channel_pair window_range_avx2(const uint32_t* window, int length,
                                                                      uint32_t keep_bits) {
    if (length == 0) return {0, 0};
    uint32_t padded[8];
    if (length < 8) {
        for (int j = 0; j < 8; j++) padded[j] = window[j < length ? j : 0];
        window = padded, length = 8;
    }
    const __m256i keep = _mm256_set1_epi32(static_cast<int>(keep_bits));
    __m256i low = _mm256_set1_epi16(32767), high = _mm256_set1_epi16(-32768);
    for (int j = 0;; j += 8) {
        if (j + 8 > length) j = length - 8;
        __m256i block = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + j)), keep);
        low = _mm256_min_epi16(low, block);
        high = _mm256_max_epi16(high, block);
        if (j + 8 == length) break;
    }
    return range_of_lanes(low, high);
}

// The same, 16 frames a register in AVX-512BW; a window shorter than a
// register is taken 8 frames at a time.
__attribute__((target("avx512f,avx512bw"))) static channel_pair window_range_avx512(const uint32_t* window,
                                                                                   int length, uint32_t keep_bits) {
    if (length < 16) return window_range_avx2(window, length, keep_bits);
    const __m512i keep = _mm512_set1_epi32(static_cast<int>(keep_bits));
    __m512i low = _mm512_set1_epi16(32767), high = _mm512_set1_epi16(-32768);
    for (int j = 0;; j += 16) {
        if (j + 16 > length) j = length - 16;
        __m512i block = _mm512_and_si512(_mm512_loadu_si512(window + j), keep);
        low = _mm512_min_epi16(low, block);
        high = _mm512_max_epi16(high, block);
        if (j + 16 == length) break;
    }
    __m256i low_half = _mm256_min_epi16(_mm512_castsi512_si256(low), _mm512_extracti64x4_epi64(low, 1));
    __m256i high_half = _mm256_max_epi16(_mm512_castsi512_si256(high), _mm512_extracti64x4_epi64(high, 1));
    return range_of_lanes(low_half, high_half);
}

__attribute__((target("avx2"))) static inline __m256i load_kept(const uint32_t* at, __m256i keep) {
    return _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), keep);
}

__attribute__((target("avx512f"))) static inline __m512i load_kept(const uint32_t* at, __m512i keep,
                                                                   __mmask16 wanted) {
    return _mm512_maskz_and_epi32(wanted, _mm512_maskz_loadu_epi32(wanted, at), keep);
}

// One level of the table of extremes, 8 frames a register, the last
// frames one by one. All four registers are loaded before the stores, so
// in place the entries i + step that the stores overwrite were read first.
__attribute__((target("avx2"))) static void extremes_step_avx2(const uint32_t* high_from, const uint32_t* low_from,
                                                               uint32_t keep_bits, int count, int step,
                                                               uint32_t* high, uint32_t* low) {
    const __m256i keep = _mm256_set1_epi32(static_cast<int>(keep_bits));
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i h = load_kept(high_from + i, keep), h_next = load_kept(high_from + i + step, keep);
        __m256i l = load_kept(low_from + i, keep), l_next = load_kept(low_from + i + step, keep);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(high + i), _mm256_max_epi16(h, h_next));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(low + i), _mm256_min_epi16(l, l_next));
    }
    for (; i < count; i++) {
        __m128i h = _mm_cvtsi32_si128(static_cast<int>(high_from[i] & keep_bits));
        __m128i h_next = _mm_cvtsi32_si128(static_cast<int>(high_from[i + step] & keep_bits));
        __m128i l = _mm_cvtsi32_si128(static_cast<int>(low_from[i] & keep_bits));
        __m128i l_next = _mm_cvtsi32_si128(static_cast<int>(low_from[i + step] & keep_bits));
        high[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_max_epi16(h, h_next)));
        low[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_min_epi16(l, l_next)));
    }
}

// The same, 16 frames a register, the last one masked.
__attribute__((target("avx512f,avx512bw"))) static void extremes_step_avx512(const uint32_t* high_from,
                                                                            const uint32_t* low_from,
                                                                            uint32_t keep_bits, int count,
                                                                            int step, uint32_t* high,
                                                                            uint32_t* low) {
    const __m512i keep = _mm512_set1_epi32(static_cast<int>(keep_bits));
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        __m512i h = load_kept(high_from + i, keep, 0xFFFF), h_next = load_kept(high_from + i + step, keep, 0xFFFF);
        __m512i l = load_kept(low_from + i, keep, 0xFFFF), l_next = load_kept(low_from + i + step, keep, 0xFFFF);
        _mm512_storeu_si512(high + i, _mm512_max_epi16(h, h_next));
        _mm512_storeu_si512(low + i, _mm512_min_epi16(l, l_next));
    }
    if (i == count) return;
    auto wanted = static_cast<__mmask16>((1u << (count - i)) - 1);
    __m512i h = load_kept(high_from + i, keep, wanted), h_next = load_kept(high_from + i + step, keep, wanted);
    __m512i l = load_kept(low_from + i, keep, wanted), l_next = load_kept(low_from + i + step, keep, wanted);
    _mm512_mask_storeu_epi32(high + i, wanted, _mm512_max_epi16(h, h_next));
    _mm512_mask_storeu_epi32(low + i, wanted, _mm512_min_epi16(l, l_next));
}

// The ranges of 16 windows at a time: their entries gathered, each
// channel's extremes taken in 16-bit halves, then split into 32-bit
// lanes and put in order as the ranges' pairs of 64-bit values.
__attribute__((target("avx512f,avx512bw"))) static void table_ranges_avx512(const uint32_t* high,
                                                                           const uint32_t* low,
                                                                           const int64_t* starts,
                                                                           int64_t first_start, int count,
                                                                           int length, int span,
                                                                           channel_pair* ranges) {
    const __m512i first = _mm512_set1_epi64(first_start);
    const __m512i pairs_low = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i pairs_high = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    for (int e = 0; e < count; e += 16) {
        int left = count - e;
        auto wanted = static_cast<__mmask16>(left >= 16 ? 0xFFFF : (1u << left) - 1);
        auto wanted_low = static_cast<__mmask8>(wanted & 0xFF), wanted_high = static_cast<__mmask8>(wanted >> 8);
        __m256i entries_low = _mm512_cvtepi64_epi32(_mm512_sub_epi64(_mm512_maskz_loadu_epi64(wanted_low, starts + e), first));
        __m256i entries_high =
            _mm512_cvtepi64_epi32(_mm512_sub_epi64(_mm512_maskz_loadu_epi64(wanted_high, starts + e + 8), first));
        __m512i entries = _mm512_inserti64x4(_mm512_castsi256_si512(entries_low), entries_high, 1);
        __m512i last_entries = _mm512_add_epi32(entries, _mm512_set1_epi32(length - span));
        const __m512i none = _mm512_setzero_si512();
        __m512i h = _mm512_mask_i32gather_epi32(none, wanted, entries, high, 4);
        __m512i h_last = _mm512_mask_i32gather_epi32(none, wanted, last_entries, high, 4);
        __m512i l = _mm512_mask_i32gather_epi32(none, wanted, entries, low, 4);
        __m512i l_last = _mm512_mask_i32gather_epi32(none, wanted, last_entries, low, 4);
        __m512i highest = _mm512_max_epi16(h, h_last), lowest = _mm512_min_epi16(l, l_last);
        __m512i range1 = _mm512_sub_epi32(_mm512_srai_epi32(_mm512_slli_epi32(highest, 16), 16),
                                          _mm512_srai_epi32(_mm512_slli_epi32(lowest, 16), 16));
        __m512i range2 = _mm512_sub_epi32(_mm512_srai_epi32(highest, 16), _mm512_srai_epi32(lowest, 16));
        __m512i first_pairs = _mm512_permutex2var_epi32(range1, pairs_low, range2);
        __m512i last_pairs = _mm512_permutex2var_epi32(range1, pairs_high, range2);
        auto* out = reinterpret_cast<int64_t*>(ranges + e);
        __m512i quarters[4] = {_mm512_cvtepi32_epi64(_mm512_castsi512_si256(first_pairs)),
                               _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(first_pairs, 1)),
                               _mm512_cvtepi32_epi64(_mm512_castsi512_si256(last_pairs)),
                               _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(last_pairs, 1))};
        for (int quarter = 0; quarter < 4; quarter++) {
            int windows = left - 4 * quarter;  // this quarter holds windows 4 * quarter to 4 * quarter + 3
            if (windows <= 0) break;
            auto stored = static_cast<__mmask8>(windows >= 4 ? 0xFF : (1u << (2 * windows)) - 1);
            _mm512_mask_storeu_epi64(out + 8 * quarter, stored, quarters[quarter]);
        }
    }
}

// The highest and the lowest of each 16-bit half over 8 frames' lanes,
// halved down to one 32-bit lane each.
__attribute__((target("avx2"))) static void halve_extremes(__m256i high, __m256i low, uint32_t* high_out,
                                                           uint32_t* low_out) {
    __m128i h = _mm_max_epi16(_mm256_castsi256_si128(high), _mm256_extracti128_si256(high, 1));
    __m128i l = _mm_min_epi16(_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1));
    h = _mm_max_epi16(h, _mm_shuffle_epi32(h, _MM_SHUFFLE(1, 0, 3, 2)));
    l = _mm_min_epi16(l, _mm_shuffle_epi32(l, _MM_SHUFFLE(1, 0, 3, 2)));
    h = _mm_max_epi16(h, _mm_shuffle_epi32(h, _MM_SHUFFLE(2, 3, 0, 1)));
    l = _mm_min_epi16(l, _mm_shuffle_epi32(l, _MM_SHUFFLE(2, 3, 0, 1)));
    *high_out = static_cast<uint32_t>(_mm_cvtsi128_si32(h));
    *low_out = static_cast<uint32_t>(_mm_cvtsi128_si32(l));
}

// Each whole block in 8-frame registers, the last, shorter one frame by
// frame.
__attribute__((target("avx2"))) static void block_extremes_avx2(const uint32_t* frames, int count,
                                                                uint32_t keep_bits, uint32_t* high, uint32_t* low) {
    static_assert(BLOCK_FRAMES % 8 == 0);
    const __m256i keep = _mm256_set1_epi32(static_cast<int>(keep_bits));
    int b = 0;
    for (; (b + 1) * BLOCK_FRAMES <= count; b++) {
        const uint32_t* block = frames + b * BLOCK_FRAMES;
        __m256i h = load_kept(block, keep), l = h;
        for (int j = 8; j < BLOCK_FRAMES; j += 8) {
            __m256i next = load_kept(block + j, keep);
            h = _mm256_max_epi16(h, next);
            l = _mm256_min_epi16(l, next);
        }
        halve_extremes(h, l, high + b, low + b);
    }
    block_extremes_frame_by_frame(frames + b * BLOCK_FRAMES, count - b * BLOCK_FRAMES, keep_bits, high + b, low + b);
}

// The same, 16 frames a register.
__attribute__((target("avx512f,avx512bw"))) static void block_extremes_avx512(const uint32_t* frames, int count,
                                                                             uint32_t keep_bits, uint32_t* high,
                                                                             uint32_t* low) {
    static_assert(BLOCK_FRAMES % 16 == 0);
    const __m512i keep = _mm512_set1_epi32(static_cast<int>(keep_bits));
    int b = 0;
    for (; (b + 1) * BLOCK_FRAMES <= count; b++) {
        const uint32_t* block = frames + b * BLOCK_FRAMES;
        __m512i h = load_kept(block, keep, 0xFFFF), l = h;
        for (int j = 16; j < BLOCK_FRAMES; j += 16) {
            __m512i next = load_kept(block + j, keep, 0xFFFF);
            h = _mm512_max_epi16(h, next);
            l = _mm512_min_epi16(l, next);
        }
        halve_extremes(_mm256_max_epi16(_mm512_castsi512_si256(h), _mm512_extracti64x4_epi64(h, 1)),
                       _mm256_min_epi16(_mm512_castsi512_si256(l), _mm512_extracti64x4_epi64(l, 1)), high + b,
                       low + b);
    }
    block_extremes_frame_by_frame(frames + b * BLOCK_FRAMES, count - b * BLOCK_FRAMES, keep_bits, high + b, low + b);
}

// Up to 16384 frames of at most 2^15 each: 32-bit lanes cannot wrap. The last
// register loads only the frames that are there.
__attribute__((target("avx2"))) static channel_pair window_sum_avx2(const uint32_t* window, int length,
                                                                    uint32_t keep_bits) {
    const __m256i keep = _mm256_set1_epi32(static_cast<int>(keep_bits));
    __m256i total1 = _mm256_setzero_si256(), total2 = _mm256_setzero_si256();
    int j = 0;
    for (; j + 8 <= length; j += 8) {
        __m256i block = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + j)), keep);
        total1 = _mm256_add_epi32(total1, channel1_of(block));
        total2 = _mm256_add_epi32(total2, channel2_of(block));
    }
    if (j < length) {
        __m256i wanted = _mm256_cmpgt_epi32(_mm256_set1_epi32(length - j), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        __m256i block = _mm256_maskload_epi32(reinterpret_cast<const int*>(window + j), wanted);
        block = _mm256_and_si256(block, keep);
        total1 = _mm256_add_epi32(total1, channel1_of(block));
        total2 = _mm256_add_epi32(total2, channel2_of(block));
    }
    return {lane_total(total1), lane_total(total2)};
}

__attribute__((target("avx2"))) static void window_sums_avx2(const uint32_t* frames, const int64_t* starts,
                                                              int count, int length, uint32_t keep_bits,
                                                              channel_pair* sums) {
    for (int e = 0; e < count; e++) sums[e] = window_sum_avx2(frames + starts[e], length, keep_bits);
}

// The same, 16 frames a register, the last one masked. A window's two
// channels' lane totals are reduced at once: interleaved, then halved down
// to one 64-bit lane holding channel 1's sum and channel 2's.
__attribute__((target("avx512f"))) static channel_pair total_of_lanes(const __m512i& total1, const __m512i& total2) {
    __m512i both = _mm512_add_epi32(_mm512_unpacklo_epi32(total1, total2), _mm512_unpackhi_epi32(total1, total2));
    __m256i half = _mm256_add_epi32(_mm512_castsi512_si256(both), _mm512_extracti64x4_epi64(both, 1));
    __m128i quarter = _mm_add_epi32(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
    quarter = _mm_add_epi32(quarter, _mm_unpackhi_epi64(quarter, quarter));
    return {_mm_cvtsi128_si32(quarter), _mm_extract_epi32(quarter, 1)};
}

// Adds the `wanted` of the 16 frames at `at`, each frame & keep, into the
// lane totals of channel 1 and channel 2: each channel's samples shifted
// out of the frames, or (AVX-512 VNNI) added by a dot product of the
// frames' 16-bit halves with (1, 0) or (0, 1).
__attribute__((target("avx512f"))) static inline void add_block_shifted(const uint32_t* at, __mmask16 wanted,
                                                                        const __m512i& keep, __m512i& total1,
                                                                        __m512i& total2) {
    __m512i block = _mm512_and_si512(_mm512_maskz_loadu_epi32(wanted, at), keep);
    total1 = _mm512_add_epi32(total1, _mm512_srai_epi32(_mm512_slli_epi32(block, 16), 16));
    total2 = _mm512_add_epi32(total2, _mm512_srai_epi32(block, 16));
}

__attribute__((target("avx512f,avx512vnni"))) static inline void add_block_dotted(const uint32_t* at,
                                                                                  __mmask16 wanted,
                                                                                  const __m512i& keep,
                                                                                  __m512i& total1,
                                                                                  __m512i& total2) {
    __m512i block = _mm512_and_si512(_mm512_maskz_loadu_epi32(wanted, at), keep);
    total1 = _mm512_dpwssd_epi32(total1, block, _mm512_set1_epi32(1));
    total2 = _mm512_dpwssd_epi32(total2, block, _mm512_set1_epi32(1 << 16));
}

// Inlined into the two kernels below, and so compiled for their
// instruction sets (it names none itself).
template <void (*add_block)(const uint32_t*, __mmask16, const __m512i&, __m512i&, __m512i&)>
__attribute__((always_inline)) static inline void window_sums_by_blocks(const uint32_t* frames,
                                                                        const int64_t* starts, int count,
                                                                        int length, const __m512i& keep,
                                                                        channel_pair* sums) {
    auto last_wanted = static_cast<__mmask16>(length % 16 == 0 ? 0xFFFF : (1u << (length % 16)) - 1);
    for (int e = 0; e < count; e++) {
        const uint32_t* window = frames + starts[e];
        __m512i total1{}, total2{};
        for (int j = 0; j < length; j += 16)
            add_block(window + j, j + 16 <= length ? 0xFFFF : last_wanted, keep, total1, total2);
        sums[e] = total_of_lanes(total1, total2);
    }
}

__attribute__((target("avx512f"))) static void window_sums_avx512(const uint32_t* frames, const int64_t* starts,
                                                                  int count, int length, uint32_t keep_bits,
                                                                  channel_pair* sums) {
    const __m512i keep = _mm512_set1_epi32(static_cast<int>(keep_bits));
    window_sums_by_blocks<add_block_shifted>(frames, starts, count, length, keep, sums);
}

__attribute__((target("avx512f,avx512vnni"))) static void window_sums_vnni(const uint32_t* frames,
                                                                          const int64_t* starts, int count,
                                                                          int length, uint32_t keep_bits,
                                                                          channel_pair* sums) {
    const __m512i keep = _mm512_set1_epi32(static_cast<int>(keep_bits));
    window_sums_by_blocks<add_block_dotted>(frames, starts, count, length, keep, sums);
}

// A kept frame follows an unkept one where its bit is set and the bit
// below is not; the bit extract keeps those of the kept frames, in order.
__attribute__((target("bmi2,popcnt"))) static void compress_dropouts_bmi2(const uint64_t* keep_words,
                                                                          int64_t count, bool* last_kept,
                                                                          uint64_t* dropouts, uint8_t* kept) {
    uint64_t carry = *last_kept ? 1 : 0;
    for (int64_t word = 0; word * 64 < count; word++) {
        uint64_t keeps = keep_words[word];
        dropouts[word] = _pext_u64(keeps & ~((keeps << 1) | carry), keeps);
        kept[word] = static_cast<uint8_t>(_mm_popcnt_u64(keeps));
        carry = keeps >> 63;
    }
    if (count > 0) *last_kept = ((keep_words[(count - 1) / 64] >> ((count - 1) % 64)) & 1) != 0;
}

// Bit extract is slow on some processors with AVX2 but fast on all with
// AVX-512.
static const epoch_kernel_set avx2_kernels = {window_range_avx2,       extremes_step_avx2,
                                              table_ranges_one_by_one, block_extremes_avx2,
                                              window_sums_avx2,        compress_dropouts_by_bytes};
static const epoch_kernel_set avx512_kernels = {window_range_avx512, extremes_step_avx512,
                                                table_ranges_avx512, block_extremes_avx512,
                                                window_sums_avx512,  compress_dropouts_bmi2};
static const epoch_kernel_set vnni_kernels = {window_range_avx512, extremes_step_avx512,
                                              table_ranges_avx512, block_extremes_avx512,
                                              window_sums_vnni,    compress_dropouts_bmi2};

const epoch_kernel_set* epoch_kernels_vector(vector_path path) {
    switch (path) {
    case path_avx2: return &avx2_kernels;
    case path_avx512: return &avx512_kernels;
    case path_avx512_vnni: return &vnni_kernels;
    default: return nullptr;
    }
}
