// The accumulation lanes in AVX2 (16 lanes in two passes of one 8-lane
// register) and AVX-512 (one pass of one register), written in the
// compiler's generic vectors but for the squares: a frame adds in five
// operations (see stats/packed_lanes.h), and with squares two events'
// samples of a channel square in one multiply-add of 16-bit pairs.
#include <cstring>
#include <immintrin.h>

#include "stats/packed_lanes.h"
#include "stats/window_lanes.h"

// One register of frames, of samples and of 16-bit halves: 8 lanes in
// AVX2, 16 in AVX-512.
typedef uint32_t frames_256 __attribute__((vector_size(32)));
typedef int32_t samples_256 __attribute__((vector_size(32)));
typedef uint16_t halves_256 __attribute__((vector_size(32)));
typedef uint32_t frames_512 __attribute__((vector_size(64)));
typedef int32_t samples_512 __attribute__((vector_size(64)));
typedef uint16_t halves_512 __attribute__((vector_size(64)));

// AVX-512 VNNI: a multiply-add of 16-bit pairs adds into its total in the
// same step.
#define VNNI __attribute__((target("avx512f,avx512bw,avx512vnni")))

VNNI static inline void dot_add_pairs(const frames_512* frames, const frames_512* factors, samples_512* totals) {
    *totals = reinterpret_cast<samples_512>(_mm512_dpwssd_epi32(
        reinterpret_cast<__m512i>(*totals), reinterpret_cast<__m512i>(*frames), reinterpret_cast<__m512i>(*factors)));
}

// Per lane, the sum of the products of the 16-bit halves of `frames` and
// `factors`. Through pointers and not forced inline: the generic kernel
// that calls it is compiled for no instruction set until it is inlined into
// the kernels below, where this is inlined in turn.
__attribute__((target("avx2"))) static inline void multiply_add_pairs(const frames_256* frames,
                                                                      const frames_256* factors,
                                                                      frames_256* sums) {
    *sums = reinterpret_cast<frames_256>(
        _mm256_madd_epi16(reinterpret_cast<__m256i>(*frames), reinterpret_cast<__m256i>(*factors)));
}

__attribute__((target("avx512f,avx512bw"))) static inline void multiply_add_pairs(const frames_512* frames,
                                                                                  const frames_512* factors,
                                                                                  frames_512* sums) {
    *sums = reinterpret_cast<frames_512>(
        _mm512_madd_epi16(reinterpret_cast<__m512i>(*frames), reinterpret_cast<__m512i>(*factors)));
}

// *totals plus the sums of the products of the 16-bit halves of `frames`
// and `factors`: one multiply-add, or (AVX-512 VNNI) the same in one step.
template <bool fused, typename frame_lanes, typename sample_lanes>
__attribute__((always_inline)) static inline void multiply_add_into(const frame_lanes& frames,
                                                                    const frame_lanes& factors,
                                                                    sample_lanes& totals) {
    if constexpr (fused) {
        dot_add_pairs(&frames, &factors, &totals);
    } else {
        frame_lanes products;
        multiply_add_pairs(&frames, &factors, &products);
        totals += reinterpret_cast<sample_lanes>(products);
    }
}

// Every lane set to *word. (Written out: GCC builds a generic vector plus a
// scalar through memory.)
__attribute__((target("avx2"))) static inline void broadcast(const uint32_t* word, frames_256* lanes) {
    *lanes = reinterpret_cast<frames_256>(_mm256_set1_epi32(static_cast<int>(*word)));
}

__attribute__((target("avx512f"))) static inline void broadcast(const uint32_t* word, frames_512* lanes) {
    *lanes = reinterpret_cast<frames_512>(_mm512_set1_epi32(static_cast<int>(*word)));
}

// Two events' frames side by side in 16-bit halves: per 128 bits of frames
// (positions q to q + 3), each 32-bit lane of `low` holds one channel's
// samples of both events at one position, in the order (q, channel 1),
// (q, channel 2), (q + 1, 1), (q + 1, 2); `high` those of q + 2 and q + 3.
__attribute__((target("avx2"))) static inline void pair_events(const frames_256* first, const frames_256* second,
                                                               frames_256* low, frames_256* high) {
    auto a = reinterpret_cast<__m256i>(*first), b = reinterpret_cast<__m256i>(*second);
    *low = reinterpret_cast<frames_256>(_mm256_unpacklo_epi16(a, b));
    *high = reinterpret_cast<frames_256>(_mm256_unpackhi_epi16(a, b));
}

__attribute__((target("avx512f,avx512bw"))) static inline void pair_events(const frames_512* first,
                                                                           const frames_512* second,
                                                                           frames_512* low, frames_512* high) {
    auto a = reinterpret_cast<__m512i>(*first), b = reinterpret_cast<__m512i>(*second);
    *low = reinterpret_cast<frames_512>(_mm512_unpacklo_epi16(a, b));
    *high = reinterpret_cast<frames_512>(_mm512_unpackhi_epi16(a, b));
}

// Every pair of lanes set to the two words at `words`.
__attribute__((target("avx2"))) static inline void broadcast_two(const uint32_t* words, frames_256* lanes) {
    long long both;
    memcpy(&both, words, sizeof both);
    *lanes = reinterpret_cast<frames_256>(_mm256_set1_epi64x(both));
}

__attribute__((target("avx512f"))) static inline void broadcast_two(const uint32_t* words, frames_512* lanes) {
    long long both;
    memcpy(&both, words, sizeof both);
    *lanes = reinterpret_cast<frames_512>(_mm512_set1_epi64(both));
}

// Per lane of a register of frames (a position), where pair_events put
// its channel's samples: the lane of `low` (0 to WIDTH - 1) or of `high`
// (WIDTH on), as a shuffle of the two takes them back.
template <typename frame_lanes>
__attribute__((always_inline)) static inline void paired_lanes_of(int channel, frame_lanes* lanes) {
    constexpr int WIDTH = sizeof(frame_lanes) / sizeof(uint32_t);
    for (int lane = 0; lane < WIDTH; lane++) {
        int quarter = lane % 4;
        (*lanes)[lane] = static_cast<uint32_t>((quarter / 2) * WIDTH + lane - quarter + 2 * (quarter % 2) + channel);
    }
}

// The lanes of `low` (0 to WIDTH - 1) and `high` (WIDTH on) that `lanes`
// names, into *out.
__attribute__((target("avx2"))) static inline void pick_lanes(const frames_256* low, const frames_256* high,
                                                              const frames_256* lanes, frames_256* out) {
    auto chosen = reinterpret_cast<__m256i>(*lanes);
    __m256i from_low = _mm256_permutevar8x32_epi32(reinterpret_cast<__m256i>(*low), chosen);
    __m256i from_high = _mm256_permutevar8x32_epi32(reinterpret_cast<__m256i>(*high), chosen);
    __m256i in_high = _mm256_cmpgt_epi32(chosen, _mm256_set1_epi32(7));
    *out = reinterpret_cast<frames_256>(_mm256_blendv_epi8(from_low, from_high, in_high));
}

__attribute__((target("avx512f"))) static inline void pick_lanes(const frames_512* low, const frames_512* high,
                                                                 const frames_512* lanes, frames_512* out) {
    *out = reinterpret_cast<frames_512>(_mm512_permutex2var_epi32(
        reinterpret_cast<__m512i>(*low), reinterpret_cast<__m512i>(*lanes), reinterpret_cast<__m512i>(*high)));
}

// The totals of the two channels, each in the order of its positions,
// from those of `low` and `high` (pair_events), into out1 and out2.
template <typename frame_lanes, typename any_lanes, typename element>
__attribute__((always_inline)) static inline void unpair(const any_lanes& low, const any_lanes& high, element* out1,
                                                         element* out2) {
    frame_lanes low_words = reinterpret_cast<frame_lanes>(low), high_words = reinterpret_cast<frame_lanes>(high);
    element* outs[2] = {out1, out2};
    for (int channel = 0; channel < 2; channel++) {
        frame_lanes lanes, picked;
        paired_lanes_of(channel, &lanes);
        pick_lanes(&low_words, &high_words, &lanes, &picked);
        memcpy(outs[channel], &picked, sizeof picked);
    }
}

// The negative samples of each 32-bit lane, counted in its two 16-bit
// halves, as minus their number.
template <typename frame_lanes, typename sample_lanes, typename half_lanes>
__attribute__((always_inline)) static inline void minus_negatives(const half_lanes& negatives, sample_lanes* minus) {
    auto counts = reinterpret_cast<frame_lanes>(negatives);
    *minus = -reinterpret_cast<sample_lanes>((counts & 0xFFFF) + (counts >> 16));
}

// What a kernel adds besides the plain sums, and whether it masks each
// frame (frame & keep_bits): constants in each kernel below, so the plain
// kernels carry no trace of the rest.
struct kernel_kind {
    bool with_squares;
    bool with_products;  // needs with_squares: the products use its pairs
    bool masked;
    bool products_only;  // with_products, and neither the sums nor the squares
    bool fused;          // AVX-512 VNNI: a multiply-add adds into its total in the same step
    bool narrow;         // fused, with narrow weights: their three parts' products each in 32 bits
};

// A lane's exact sum of sample times weight, from its three parts: the sum
// of the products with the weights' low 7 bits (less than 2^31 in size over
// 256 pairs: 2 * 2^15 * 127 * 256), and the sum of the products with the rest, kept as the
// rest's sums of wrapped-to-32-bit and of >> 16 values (signed; the low
// halves they leave out add up to less than 2^32).
static int64_t exact_product_sum(int32_t low, uint32_t wrapped, int32_t high) {
    int64_t rest = int64_t{high} * 65536 + static_cast<uint32_t>(wrapped - static_cast<uint32_t>(high) * 65536u);
    return rest * (int64_t{1} << LOW_WEIGHT_BITS) + low;
}

// The same from the three parts of narrow weights: the products with bits
// 0 to 6, 7 to 13 and the rest (-128 to 127). Over 256 pairs the first
// two lie within +-127 * 2^15 * 512 < 2^31, the last from
// -128 * 32767 * 512 = -(2^31 - 2^16) to 128 * 2^15 * 512 = 2^31: that one
// value wraps, to -2^31, which no sum takes, and is read back.
static_assert(WEIGHTED_BATCH <= 512 && NARROW_WEIGHT == int32_t{1} << (2 * LOW_WEIGHT_BITS + 7),
              "the narrow weights' parts' products must add up in 32 bits over a batch");
static int64_t narrow_product_sum(int32_t low, int32_t middle, int32_t top) {
    int64_t top_sum = int64_t{static_cast<int32_t>(static_cast<uint32_t>(top) - 1u)} + 1;
    return (top_sum << (2 * LOW_WEIGHT_BITS)) + (int64_t{middle} << LOW_WEIGHT_BITS) + low;
}

template <bool narrow>
static int64_t product_sum(int32_t low, uint32_t second, int32_t high) {
    if constexpr (narrow) return narrow_product_sum(low, static_cast<int32_t>(second), high);
    return exact_product_sum(low, second, high);
}

// Adds the products of one register of paired samples (pair_events) with
// the weights' parts of their channels, low and high, side by side as the
// samples are (not a lambda: a lambda is compiled for no instruction set,
// and the multiply-add would not be inlined into it).
template <bool fused, typename frame_lanes, typename sample_lanes>
__attribute__((always_inline)) static inline void add_pair_products(const frame_lanes& paired, const uint32_t* parts,
                                                                    sample_lanes& low_products,
                                                                    frame_lanes& wrapped_products,
                                                                    sample_lanes& high_products) {
    frame_lanes low_weights, high_weights, high;
    broadcast_two(parts, &low_weights);
    broadcast_two(parts + 2, &high_weights);
    multiply_add_into<fused>(paired, low_weights, low_products);
    multiply_add_pairs(&paired, &high_weights, &high);
    wrapped_products += high;
    high_products += reinterpret_cast<sample_lanes>(high) >> 16;
}

// With narrow weights, each of the three parts' products in one fused dot
// product: `parts` the low parts as above, `narrow_parts` the middle and
// top ones.
template <typename frame_lanes, typename sample_lanes>
__attribute__((always_inline)) static inline void add_narrow_products(const frame_lanes& paired,
                                                                      const uint32_t* parts,
                                                                      const uint32_t* narrow_parts,
                                                                      sample_lanes& low_products,
                                                                      sample_lanes& middle_products,
                                                                      sample_lanes& top_products) {
    frame_lanes low_weights, middle_weights, top_weights;
    broadcast_two(parts, &low_weights);
    broadcast_two(narrow_parts, &middle_weights);
    broadcast_two(narrow_parts + 2, &top_weights);
    multiply_add_into<true>(paired, low_weights, low_products);
    multiply_add_into<true>(paired, middle_weights, middle_products);
    multiply_add_into<true>(paired, top_weights, top_products);
}

// The totals of one register of paired samples over the batch: per 32-bit
// lane (one channel at one position) the samples' sum, the negative ones
// counted in the two 16-bit halves (one event of each pair each), the
// squares' two parts (lane_squares) and the products' three parts.
template <typename frame_lanes, typename sample_lanes, typename half_lanes>
struct paired_totals {
    sample_lanes sums;
    half_lanes negatives;
    frame_lanes wrapped, high;
    sample_lanes low_products, high_products;  // with narrow weights: the low and the top parts'
    frame_lanes wrapped_products;
    sample_lanes middle_products;  // with narrow weights
};

// Member by member, so that the totals stay in registers.
template <typename frame_lanes, typename sample_lanes, typename half_lanes>
__attribute__((always_inline)) static inline void zero_totals(
    paired_totals<frame_lanes, sample_lanes, half_lanes>& totals) {
    totals.sums = sample_lanes{};
    totals.negatives = half_lanes{};
    totals.wrapped = totals.high = totals.wrapped_products = frame_lanes{};
    totals.low_products = totals.high_products = totals.middle_products = sample_lanes{};
}

// With AVX-512 VNNI, the squares add into their wrapped total in one
// step, and `wraps` counts the lanes' wraps past 2^32: a pair of squares is
// at most 2^31, so a sum wraps at most once a step, and wraps exactly when
// it comes out below where it was. (One compare and one masked add, where
// the high part of each pair of squares takes a shift and an add.)
VNNI static inline void add_square_counting_wraps(const frames_512& paired, frames_512& wrapped, frames_512& wraps) {
    __m512i before = reinterpret_cast<__m512i>(wrapped);
    __m512i after = _mm512_dpwssd_epi32(before, reinterpret_cast<__m512i>(paired), reinterpret_cast<__m512i>(paired));
    __mmask16 wrapped_now = _mm512_cmplt_epu32_mask(after, before);
    wrapped = reinterpret_cast<frames_512>(after);
    wraps = reinterpret_cast<frames_512>(
        _mm512_mask_sub_epi32(reinterpret_cast<__m512i>(wraps), wrapped_now, reinterpret_cast<__m512i>(wraps),
                              _mm512_set1_epi32(-1)));
}

template <kernel_kind kind, typename frame_lanes, typename sample_lanes, typename half_lanes>
__attribute__((always_inline)) static inline void add_paired(
    const frame_lanes& paired, const uint32_t* parts, const uint32_t* narrow_parts,
    paired_totals<frame_lanes, sample_lanes, half_lanes>& totals) {
    static constexpr uint32_t PAIR_OF_ONES = 0x00010001;
    if (!kind.products_only) {
        totals.negatives += reinterpret_cast<half_lanes>(paired) >> 15;
        frame_lanes ones, squares;
        broadcast(&PAIR_OF_ONES, &ones);
        multiply_add_into<kind.fused>(paired, ones, totals.sums);
        if constexpr (kind.fused) {
            add_square_counting_wraps(paired, totals.wrapped, totals.high);
        } else {
            multiply_add_pairs(&paired, &paired, &squares);
            totals.wrapped += squares;
            totals.high += squares >> 16;
        }
    }
    if constexpr (kind.narrow)
        add_narrow_products(paired, parts, narrow_parts, totals.low_products, totals.middle_products,
                            totals.high_products);
    else if (kind.with_products)
        add_pair_products<kind.fused>(paired, parts, totals.low_products, totals.wrapped_products,
                                      totals.high_products);
}

// The events go in pairs: pair_events puts both events' samples of each
// channel side by side in 16-bit halves, and one multiply-add by ones
// gives their sum, one by themselves the sum of their squares (at most
// 2^31; a lone last event is paired with zeros). With products, the same
// pairs are multiplied and added with their weights' parts side by side
// (window_weights): the low parts' products add up in 32 bits, the rest's
// in two parts (exact_product_sum), or with narrow weights each of the
// three parts' in 32 bits (narrow_product_sum). The totals are then sorted
// back into positions and channels.
template <kernel_kind kind, typename frame_lanes, typename sample_lanes, typename half_lanes>
__attribute__((always_inline)) static inline void add_window_pairs(const uint32_t* frames, const int64_t* starts,
                                                                   int count, int first, uint32_t keep_bits,
                                                                   const window_weights* weights, lane_sums* sums,
                                                                   lane_squares* squares,
                                                                   lane_products* products) {
    constexpr int WIDTH = sizeof(frame_lanes) / sizeof(uint32_t);
    const uint32_t* weight_pairs = nullptr;
    const uint32_t* narrow_pairs = nullptr;
    if constexpr (kind.with_products) {
        weight_pairs = kind.products_only ? weights->upper_pairs : weights->pairs;
        narrow_pairs = weights->narrow_pairs;
    }
    for (int part = 0; part < LANES; part += WIDTH) {
        paired_totals<frame_lanes, sample_lanes, half_lanes> low_totals, high_totals;
        zero_totals(low_totals);
        zero_totals(high_totals);
        for (int e = 0; e < count; e += 2) {
            frame_lanes block, next{}, low, high;
            memcpy(&block, frames + starts[e] + first + part, sizeof block);
            if (e + 1 < count) memcpy(&next, frames + starts[e + 1] + first + part, sizeof next);
            if (kind.masked) block &= keep_bits, next &= keep_bits;
            pair_events(&block, &next, &low, &high);
            // Pair e / 2's weights.
            const uint32_t* parts = kind.with_products ? weight_pairs + 2 * e : nullptr;
            const uint32_t* narrow_parts = kind.narrow ? narrow_pairs + 2 * e : nullptr;
            add_paired<kind>(low, parts, narrow_parts, low_totals);
            add_paired<kind>(high, parts, narrow_parts, high_totals);
        }
        if constexpr (kind.fused && !kind.products_only) {
            // The wraps (at most 2^14 in a batch of 65536 events) and the
            // wrapped sum into the high part the fold takes, sum >> 16.
            low_totals.high = (low_totals.high << 16) + (low_totals.wrapped >> 16);
            high_totals.high = (high_totals.high << 16) + (high_totals.wrapped >> 16);
        }
        if (!kind.products_only) {
            unpair<frame_lanes>(low_totals.sums, high_totals.sums, sums->total1 + part, sums->total2 + part);
            sample_lanes low_minus, high_minus;
            minus_negatives<frame_lanes>(low_totals.negatives, &low_minus);
            minus_negatives<frame_lanes>(high_totals.negatives, &high_minus);
            unpair<frame_lanes>(low_minus, high_minus, sums->minus1 + part, sums->minus2 + part);
            unpair<frame_lanes>(low_totals.wrapped, high_totals.wrapped, squares->wrapped1 + part,
                                squares->wrapped2 + part);
            unpair<frame_lanes>(low_totals.high, high_totals.high, squares->high1 + part, squares->high2 + part);
        }
        if (kind.with_products) {
            // The rest's sums wrapped to 32 bits, or with narrow weights the
            // middle parts' sums, in `second`; the top parts' in `high`.
            int32_t low1[WIDTH], high1[WIDTH], low2[WIDTH], high2[WIDTH];
            uint32_t second1[WIDTH], second2[WIDTH];
            unpair<frame_lanes>(low_totals.low_products, high_totals.low_products, low1, low2);
            unpair<frame_lanes>(low_totals.high_products, high_totals.high_products, high1, high2);
            if constexpr (kind.narrow)
                unpair<frame_lanes>(low_totals.middle_products, high_totals.middle_products, second1, second2);
            else
                unpair<frame_lanes>(low_totals.wrapped_products, high_totals.wrapped_products, second1, second2);
            for (int lane = 0; lane < WIDTH; lane++) {
                products->products1[part + lane] = product_sum<kind.narrow>(low1[lane], second1[lane], high1[lane]);
                products->products2[part + lane] = product_sum<kind.narrow>(low2[lane], second2[lane], high2[lane]);
            }
        }
    }
}

// Inlined into each function below, and so compiled for its instruction
// set. The LANES lanes are added one register wide at a time, each over
// the whole batch, so the accumulators of one pass fit in the registers
// (AVX2 has 16, AVX-512 32). Without squares, each frame adds whole
// (stats/packed_lanes.h); with them, the events go in pairs
// (add_window_pairs).
template <kernel_kind kind, typename frame_lanes, typename sample_lanes, typename half_lanes>
__attribute__((always_inline)) static inline void add_window_lanes_generic(
    const uint32_t* frames, const int64_t* starts, int count, int first, uint32_t keep_bits,
    const window_weights* weights, lane_sums* sums, lane_squares* squares, lane_products* products) {
    if (kind.with_squares)
        return add_window_pairs<kind, frame_lanes, sample_lanes, half_lanes>(frames, starts, count, first, keep_bits,
                                                                             weights, sums, squares, products);
    constexpr int WIDTH = sizeof(frame_lanes) / sizeof(uint32_t);
    for (int part = 0; part < LANES; part += WIDTH) {
        frame_lanes frame_total{};
        sample_lanes total1{}, total2{};
        half_lanes negatives{};
        for (int e = 0; e < count; e++) {
            frame_lanes block;
            memcpy(&block, frames + starts[e] + first + part, sizeof block);
            if (kind.masked) block &= keep_bits;
            frame_total += block;
            total2 += reinterpret_cast<sample_lanes>(block) >> 16;
            negatives += reinterpret_cast<half_lanes>(block) >> 15;
        }
        auto negative_halves = reinterpret_cast<frame_lanes>(negatives);
        sample_lanes minus1, minus2;
        unpack_lane_sums(frame_total, total2, negative_halves, &total1, &minus1, &minus2);
        memcpy(sums->total1 + part, &total1, sizeof total1);
        memcpy(sums->total2 + part, &total2, sizeof total2);
        memcpy(sums->minus1 + part, &minus1, sizeof minus1);
        memcpy(sums->minus2 + part, &minus2, sizeof minus2);
    }
}

// Each kernel with and without the mask: the plain run's loop is as it was.
template <bool with_squares, bool with_products, typename frame_lanes, typename sample_lanes, typename half_lanes,
          bool products_only = false, bool fused = false, bool narrow = false>
__attribute__((always_inline)) static inline void add_window_masked_or_not(
    const uint32_t* frames, const int64_t* starts, int count, int first, uint32_t keep_bits,
    const window_weights* weights, lane_sums* sums, lane_squares* squares, lane_products* products) {
    if (keep_bits == ~0u)
        add_window_lanes_generic<kernel_kind{with_squares, with_products, false, products_only, fused, narrow},
                                 frame_lanes, sample_lanes, half_lanes>(frames, starts, count, first, keep_bits,
                                                                        weights, sums, squares, products);
    else
        add_window_lanes_generic<kernel_kind{with_squares, with_products, true, products_only, fused, narrow},
                                 frame_lanes, sample_lanes, half_lanes>(frames, starts, count, first, keep_bits,
                                                                        weights, sums, squares, products);
}

// Weights beyond SMALL_WEIGHT: the products with their lower parts come
// with the sums and the squares, those with their upper parts in a pass of
// their own, added 2^UPPER_SHIFT times over.
template <typename frame_lanes, typename sample_lanes, typename half_lanes, bool fused = false>
__attribute__((always_inline)) static inline void add_window_large_products(
    const uint32_t* frames, const int64_t* starts, int count, int first, uint32_t keep_bits,
    const window_weights* weights, lane_sums* sums, lane_squares* squares, lane_products* products) {
    add_window_masked_or_not<true, true, frame_lanes, sample_lanes, half_lanes, false, fused>(
        frames, starts, count, first, keep_bits, weights, sums, squares, products);
    lane_products upper;
    add_window_masked_or_not<true, true, frame_lanes, sample_lanes, half_lanes, true, fused>(
        frames, starts, count, first, keep_bits, weights, nullptr, nullptr, &upper);
    for (int lane = 0; lane < LANES; lane++) {
        products->products1[lane] += upper.products1[lane] * (int64_t{1} << UPPER_SHIFT);
        products->products2[lane] += upper.products2[lane] * (int64_t{1} << UPPER_SHIFT);
    }
}

__attribute__((target("avx2"))) static void add_window_lanes_avx2(const uint32_t* frames, const int64_t* starts,
                                                                  int count, int first, uint32_t keep_bits,
                                                                  lane_sums* sums) {
    add_window_masked_or_not<false, false, frames_256, samples_256, halves_256>(
        frames, starts, count, first, keep_bits, nullptr, sums, nullptr, nullptr);
}

__attribute__((target("avx512f,avx512bw"))) static void add_window_lanes_avx512(const uint32_t* frames,
                                                                                const int64_t* starts, int count,
                                                                                int first, uint32_t keep_bits,
                                                                                lane_sums* sums) {
    add_window_masked_or_not<false, false, frames_512, samples_512, halves_512>(
        frames, starts, count, first, keep_bits, nullptr, sums, nullptr, nullptr);
}

__attribute__((target("avx2"))) static void add_window_squares_avx2(const uint32_t* frames, const int64_t* starts,
                                                                    int count, int first, uint32_t keep_bits,
                                                                    lane_sums* sums, lane_squares* squares) {
    add_window_masked_or_not<true, false, frames_256, samples_256, halves_256>(
        frames, starts, count, first, keep_bits, nullptr, sums, squares, nullptr);
}

__attribute__((target("avx512f,avx512bw"))) static void add_window_squares_avx512(const uint32_t* frames,
                                                                                  const int64_t* starts, int count,
                                                                                  int first, uint32_t keep_bits,
                                                                                  lane_sums* sums,
                                                                                  lane_squares* squares) {
    add_window_masked_or_not<true, false, frames_512, samples_512, halves_512>(
        frames, starts, count, first, keep_bits, nullptr, sums, squares, nullptr);
}

__attribute__((target("avx2"))) static void add_window_products_avx2(
    const uint32_t* frames, const int64_t* starts, int count, int first, uint32_t keep_bits,
    const window_weights* weights, lane_sums* sums, lane_squares* squares, lane_products* products) {
    add_window_masked_or_not<true, true, frames_256, samples_256, halves_256>(
        frames, starts, count, first, keep_bits, weights, sums, squares, products);
}

__attribute__((target("avx512f,avx512bw"))) static void add_window_products_avx512(
    const uint32_t* frames, const int64_t* starts, int count, int first, uint32_t keep_bits,
    const window_weights* weights, lane_sums* sums, lane_squares* squares, lane_products* products) {
    add_window_masked_or_not<true, true, frames_512, samples_512, halves_512>(
        frames, starts, count, first, keep_bits, weights, sums, squares, products);
}

// With AVX-512 VNNI, the multiply-adds into the sums and the low parts'
// products fused, and the squares added with their wraps counted; with
// narrow weights, each of their three parts' products fused.
VNNI static void add_window_squares_vnni(const uint32_t* frames, const int64_t* starts, int count, int first,
                                         uint32_t keep_bits, lane_sums* sums, lane_squares* squares) {
    add_window_masked_or_not<true, false, frames_512, samples_512, halves_512, false, true>(
        frames, starts, count, first, keep_bits, nullptr, sums, squares, nullptr);
}

VNNI static void add_window_products_vnni(const uint32_t* frames, const int64_t* starts, int count, int first,
                                          uint32_t keep_bits, const window_weights* weights, lane_sums* sums,
                                          lane_squares* squares, lane_products* products) {
    add_window_masked_or_not<true, true, frames_512, samples_512, halves_512, false, true>(
        frames, starts, count, first, keep_bits, weights, sums, squares, products);
}

VNNI static void add_window_narrow_products_vnni(const uint32_t* frames, const int64_t* starts, int count,
                                                 int first, uint32_t keep_bits, const window_weights* weights,
                                                 lane_sums* sums, lane_squares* squares, lane_products* products) {
    add_window_masked_or_not<true, true, frames_512, samples_512, halves_512, false, true, true>(
        frames, starts, count, first, keep_bits, weights, sums, squares, products);
}

VNNI static void add_window_large_products_vnni(const uint32_t* frames, const int64_t* starts, int count,
                                                int first, uint32_t keep_bits, const window_weights* weights,
                                                lane_sums* sums, lane_squares* squares, lane_products* products) {
    add_window_large_products<frames_512, samples_512, halves_512, true>(frames, starts, count, first, keep_bits,
                                                                        weights, sums, squares, products);
}

window_lanes_kernel* window_lanes_vector(vector_path path) {
    switch (path) {
    case path_avx2: return add_window_lanes_avx2;
    case path_avx512: return add_window_lanes_avx512;
    default: return nullptr;
    }
}

window_squares_kernel* window_squares_vector(vector_path path) {
    switch (path) {
    case path_avx2: return add_window_squares_avx2;
    case path_avx512: return add_window_squares_avx512;
    case path_avx512_vnni: return add_window_squares_vnni;
    default: return nullptr;
    }
}

__attribute__((target("avx2"))) static void add_window_large_products_avx2(
    const uint32_t* frames, const int64_t* starts, int count, int first, uint32_t keep_bits,
    const window_weights* weights, lane_sums* sums, lane_squares* squares, lane_products* products) {
    add_window_large_products<frames_256, samples_256, halves_256>(frames, starts, count, first, keep_bits, weights,
                                                                  sums, squares, products);
}

__attribute__((target("avx512f,avx512bw"))) static void add_window_large_products_avx512(
    const uint32_t* frames, const int64_t* starts, int count, int first, uint32_t keep_bits,
    const window_weights* weights, lane_sums* sums, lane_squares* squares, lane_products* products) {
    add_window_large_products<frames_512, samples_512, halves_512>(frames, starts, count, first, keep_bits, weights,
                                                                  sums, squares, products);
}

window_products_kernel* window_products_vector(vector_path path, weight_size size) {
    bool large = size == weights_large;
    switch (path) {
    case path_avx2: return large ? add_window_large_products_avx2 : add_window_products_avx2;
    case path_avx512: return large ? add_window_large_products_avx512 : add_window_products_avx512;
    case path_avx512_vnni:
        return large                    ? add_window_large_products_vnni
               : size == weights_narrow ? add_window_narrow_products_vnni
                                        : add_window_products_vnni;
    default: return nullptr;
    }
}
