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

// Every lane set to *word. (Written out: GCC builds a generic vector plus a
// scalar through memory.)
__attribute__((target("avx2"))) static inline void broadcast(const uint32_t* word, frames_256* lanes) {
    *lanes = reinterpret_cast<frames_256>(_mm256_set1_epi32(static_cast<int>(*word)));
}

__attribute__((target("avx512f"))) static inline void broadcast(const uint32_t* word, frames_512* lanes) {
    *lanes = reinterpret_cast<frames_512>(_mm512_set1_epi32(static_cast<int>(*word)));
}

// What a kernel adds besides the plain sums, and whether it masks each
// frame (frame & keep_bits): constants in each kernel below, so the plain
// kernels carry no trace of the rest.
struct kernel_kind {
    bool with_squares;
    bool with_products;  // needs with_squares: the products use its pairs
    bool masked;
    bool products_only;  // with_products, and neither the sums nor the squares
};

// A lane's exact sum of sample times weight, from its three parts: the sum
// of the products with the weights' low 8 bits (at most 2^31 in size over
// 128 pairs), and the sum of the products with the rest, kept as the
// rest's sums of wrapped-to-32-bit and of >> 16 values (signed; the low
// halves they leave out add up to less than 2^32).
static int64_t exact_product_sum(int32_t low, uint32_t wrapped, int32_t high) {
    int64_t rest = int64_t{high} * 65536 + static_cast<uint32_t>(wrapped - static_cast<uint32_t>(high) * 65536u);
    return rest * 256 + low;
}

// Adds the products of a channel's pair of events with its weights' parts
// (not a lambda: a lambda is compiled for no instruction set, and the
// multiply-add would not be inlined into it).
template <typename frame_lanes, typename sample_lanes>
__attribute__((always_inline)) static inline void add_pair_products(const frame_lanes& pair, const uint32_t* parts,
                                                                    sample_lanes& low_products,
                                                                    frame_lanes& wrapped_products,
                                                                    sample_lanes& high_products) {
    frame_lanes low_weights, high_weights, low, high;
    broadcast(parts, &low_weights);
    broadcast(parts + 1, &high_weights);
    multiply_add_pairs(&pair, &low_weights, &low);
    multiply_add_pairs(&pair, &high_weights, &high);
    low_products += reinterpret_cast<sample_lanes>(low);
    wrapped_products += high;
    high_products += reinterpret_cast<sample_lanes>(high) >> 16;
}

// Inlined into each function below, and so compiled for its instruction
// set. The LANES lanes are added one register wide at a time, each over
// the whole batch, so the accumulators of one pass fit in the registers
// (AVX2 has 16, AVX-512 32). With squares, the events go in pairs: each
// channel's samples of both events are put side by side in 16-bit halves,
// and one multiply-add gives the sum of their squares, at most 2^31 (a
// lone last event is paired with zeros); another, by ones, the sum of
// their samples, so the frames are not also added whole. With products, the same pairs
// are multiplied and added with their weights' parts side by side
// (window_weights): the low parts' products add up in 32 bits, the rest's
// in two parts (exact_product_sum).
template <kernel_kind kind, typename frame_lanes, typename sample_lanes, typename half_lanes>
__attribute__((always_inline)) static inline void add_window_lanes_generic(
    const uint32_t* frames, const int64_t* starts, int count, int first, uint32_t keep_bits,
    const uint32_t* weight_pairs, lane_sums* sums, lane_squares* squares, lane_products* products) {
    constexpr int WIDTH = sizeof(frame_lanes) / sizeof(uint32_t);
    constexpr uint32_t CHANNEL1 = 0x0000FFFF, CHANNEL2 = 0xFFFF0000;
    static constexpr uint32_t PAIR_OF_ONES = 0x00010001;
    for (int part = 0; part < LANES; part += WIDTH) {
        frame_lanes frame_total{};
        sample_lanes total1{}, total2{};
        half_lanes negatives{};
        frame_lanes wrapped1{}, high1{}, wrapped2{}, high2{};
        sample_lanes low_products1{}, high_products1{}, low_products2{}, high_products2{};
        frame_lanes wrapped_products1{}, wrapped_products2{};
        auto load = [&](int e, frame_lanes& block) {
            memcpy(&block, frames + starts[e] + first + part, sizeof block);
            if (kind.masked) block &= keep_bits;
        };
        auto add_frames = [&](const frame_lanes& block) {
            frame_total += block;
            total2 += reinterpret_cast<sample_lanes>(block) >> 16;
            negatives += reinterpret_cast<half_lanes>(block) >> 15;
        };
        if (kind.with_squares)
            for (int e = 0; e < count; e += 2) {
                frame_lanes block, next{};
                load(e, block);
                if (e + 1 < count) load(e + 1, next);
                frame_lanes channel1 = (block & CHANNEL1) | (next << 16);
                frame_lanes channel2 = (block >> 16) | (next & CHANNEL2);
                if (!kind.products_only) {
                    negatives += reinterpret_cast<half_lanes>(block) >> 15;
                    negatives += reinterpret_cast<half_lanes>(next) >> 15;
                    frame_lanes ones, pair_total1, pair_total2;
                    broadcast(&PAIR_OF_ONES, &ones);
                    multiply_add_pairs(&channel1, &ones, &pair_total1);
                    multiply_add_pairs(&channel2, &ones, &pair_total2);
                    total1 += reinterpret_cast<sample_lanes>(pair_total1);
                    total2 += reinterpret_cast<sample_lanes>(pair_total2);
                    frame_lanes squares1, squares2;
                    multiply_add_pairs(&channel1, &channel1, &squares1);
                    multiply_add_pairs(&channel2, &channel2, &squares2);
                    wrapped1 += squares1;
                    high1 += squares1 >> 16;
                    wrapped2 += squares2;
                    high2 += squares2 >> 16;
                }
                if (kind.with_products) {
                    const uint32_t* parts = weight_pairs + 2 * e;  // pair e / 2
                    add_pair_products(channel1, parts, low_products1, wrapped_products1, high_products1);
                    add_pair_products(channel2, parts + 2, low_products2, wrapped_products2, high_products2);
                }
            }
        else
            for (int e = 0; e < count; e++) {
                frame_lanes block;
                load(e, block);
                add_frames(block);
            }
        if (!kind.products_only) {
            auto negative_halves = reinterpret_cast<frame_lanes>(negatives);
            sample_lanes minus1, minus2;
            if (kind.with_squares)
                unpack_negative_counts(reinterpret_cast<frame_lanes>(total1), total2, negative_halves, &minus1,
                                       &minus2);
            else
                unpack_lane_sums(frame_total, total2, negative_halves, &total1, &minus1, &minus2);
            memcpy(sums->total1 + part, &total1, sizeof total1);
            memcpy(sums->total2 + part, &total2, sizeof total2);
            memcpy(sums->minus1 + part, &minus1, sizeof minus1);
            memcpy(sums->minus2 + part, &minus2, sizeof minus2);
        }
        if (kind.with_squares && !kind.products_only) {
            memcpy(squares->wrapped1 + part, &wrapped1, sizeof wrapped1);
            memcpy(squares->high1 + part, &high1, sizeof high1);
            memcpy(squares->wrapped2 + part, &wrapped2, sizeof wrapped2);
            memcpy(squares->high2 + part, &high2, sizeof high2);
        }
        if (kind.with_products)
            for (int lane = 0; lane < WIDTH; lane++) {
                products->products1[part + lane] =
                    exact_product_sum(low_products1[lane], wrapped_products1[lane], high_products1[lane]);
                products->products2[part + lane] =
                    exact_product_sum(low_products2[lane], wrapped_products2[lane], high_products2[lane]);
            }
    }
}

// Each kernel with and without the mask: the plain run's loop is as it was.
template <bool with_squares, bool with_products, typename frame_lanes, typename sample_lanes, typename half_lanes,
          bool products_only = false>
__attribute__((always_inline)) static inline void add_window_masked_or_not(
    const uint32_t* frames, const int64_t* starts, int count, int first, uint32_t keep_bits,
    const uint32_t* weight_pairs, lane_sums* sums, lane_squares* squares, lane_products* products) {
    if (keep_bits == ~0u)
        add_window_lanes_generic<kernel_kind{with_squares, with_products, false, products_only}, frame_lanes,
                                 sample_lanes, half_lanes>(frames, starts, count, first, keep_bits, weight_pairs,
                                                           sums, squares, products);
    else
        add_window_lanes_generic<kernel_kind{with_squares, with_products, true, products_only}, frame_lanes,
                                 sample_lanes, half_lanes>(frames, starts, count, first, keep_bits, weight_pairs,
                                                           sums, squares, products);
}

// Weights beyond SMALL_WEIGHT: the products with their lower parts come
// with the sums and the squares, those with their upper parts in a pass of
// their own, added 2^UPPER_SHIFT times over.
template <typename frame_lanes, typename sample_lanes, typename half_lanes>
__attribute__((always_inline)) static inline void add_window_large_products(
    const uint32_t* frames, const int64_t* starts, int count, int first, uint32_t keep_bits,
    const window_weights* weights, lane_sums* sums, lane_squares* squares, lane_products* products) {
    add_window_masked_or_not<true, true, frame_lanes, sample_lanes, half_lanes>(
        frames, starts, count, first, keep_bits, weights->pairs, sums, squares, products);
    lane_products upper;
    add_window_masked_or_not<true, true, frame_lanes, sample_lanes, half_lanes, true>(
        frames, starts, count, first, keep_bits, weights->upper_pairs, nullptr, nullptr, &upper);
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
        frames, starts, count, first, keep_bits, weights->pairs, sums, squares, products);
}

__attribute__((target("avx512f,avx512bw"))) static void add_window_products_avx512(
    const uint32_t* frames, const int64_t* starts, int count, int first, uint32_t keep_bits,
    const window_weights* weights, lane_sums* sums, lane_squares* squares, lane_products* products) {
    add_window_masked_or_not<true, true, frames_512, samples_512, halves_512>(
        frames, starts, count, first, keep_bits, weights->pairs, sums, squares, products);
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

window_products_kernel* window_products_vector(vector_path path, bool small_weights) {
    switch (path) {
    case path_avx2: return small_weights ? add_window_products_avx2 : add_window_large_products_avx2;
    case path_avx512: return small_weights ? add_window_products_avx512 : add_window_large_products_avx512;
    default: return nullptr;
    }
}
