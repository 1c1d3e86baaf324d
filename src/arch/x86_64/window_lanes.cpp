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

// Inlined into each function below, and so compiled for its instruction
// set; `with_squares` and `masked` are constants there, so the plain
// kernels carry no trace of the squares or of the mask (`masked`: each
// frame is taken as frame & keep_bits). The LANES lanes are added one register wide at a
// time, each over the whole batch, so the accumulators of one pass fit in
// the registers (AVX2 has 16, AVX-512 32). With squares, the events go in
// pairs: each channel's samples of both events are put side by side in
// 16-bit halves, and one multiply-add gives the sum of their squares, at
// most 2^31 (a lone last event is paired with zeros).
template <typename frame_lanes, typename sample_lanes, typename half_lanes>
__attribute__((always_inline)) static inline void add_window_lanes_generic(const uint32_t* frames,
                                                                           const int64_t* starts, int count,
                                                                           int first, lane_sums* sums,
                                                                           bool with_squares,
                                                                           lane_squares* squares, bool masked,
                                                                           uint32_t keep_bits) {
    constexpr int WIDTH = sizeof(frame_lanes) / sizeof(uint32_t);
    constexpr uint32_t CHANNEL1 = 0x0000FFFF, CHANNEL2 = 0xFFFF0000;
    for (int part = 0; part < LANES; part += WIDTH) {
        frame_lanes frame_total{};
        sample_lanes total2{};
        half_lanes negatives{};
        frame_lanes wrapped1{}, high1{}, wrapped2{}, high2{};
        auto load = [&](int e, frame_lanes& block) {
            memcpy(&block, frames + starts[e] + first + part, sizeof block);
            if (masked) block &= keep_bits;
        };
        auto add_frames = [&](const frame_lanes& block) {
            frame_total += block;
            total2 += reinterpret_cast<sample_lanes>(block) >> 16;
            negatives += reinterpret_cast<half_lanes>(block) >> 15;
        };
        if (with_squares)
            for (int e = 0; e < count; e += 2) {
                frame_lanes block, next{};
                load(e, block);
                add_frames(block);
                if (e + 1 < count) {
                    load(e + 1, next);
                    add_frames(next);
                }
                frame_lanes channel1 = (block & CHANNEL1) | (next << 16);
                frame_lanes channel2 = (block >> 16) | (next & CHANNEL2);
                frame_lanes squares1, squares2;
                multiply_add_pairs(&channel1, &channel1, &squares1);
                multiply_add_pairs(&channel2, &channel2, &squares2);
                wrapped1 += squares1;
                high1 += squares1 >> 16;
                wrapped2 += squares2;
                high2 += squares2 >> 16;
            }
        else
            for (int e = 0; e < count; e++) {
                frame_lanes block;
                load(e, block);
                add_frames(block);
            }
        auto negative_halves = reinterpret_cast<frame_lanes>(negatives);
        sample_lanes total1, minus1, minus2;
        unpack_lane_sums(frame_total, total2, negative_halves, &total1, &minus1, &minus2);
        memcpy(sums->total1 + part, &total1, sizeof total1);
        memcpy(sums->total2 + part, &total2, sizeof total2);
        memcpy(sums->minus1 + part, &minus1, sizeof minus1);
        memcpy(sums->minus2 + part, &minus2, sizeof minus2);
        if (with_squares) {
            memcpy(squares->wrapped1 + part, &wrapped1, sizeof wrapped1);
            memcpy(squares->high1 + part, &high1, sizeof high1);
            memcpy(squares->wrapped2 + part, &wrapped2, sizeof wrapped2);
            memcpy(squares->high2 + part, &high2, sizeof high2);
        }
    }
}

// Each kernel with and without the mask: the plain run's loop is as it was.
template <typename frame_lanes, typename sample_lanes, typename half_lanes>
__attribute__((always_inline)) static inline void add_window_masked_or_not(const uint32_t* frames,
                                                                           const int64_t* starts, int count,
                                                                           int first, uint32_t keep_bits,
                                                                           lane_sums* sums, bool with_squares,
                                                                           lane_squares* squares) {
    if (keep_bits == ~0u)
        add_window_lanes_generic<frame_lanes, sample_lanes, half_lanes>(frames, starts, count, first, sums,
                                                                        with_squares, squares, false, keep_bits);
    else
        add_window_lanes_generic<frame_lanes, sample_lanes, half_lanes>(frames, starts, count, first, sums,
                                                                        with_squares, squares, true, keep_bits);
}

__attribute__((target("avx2"))) static void add_window_lanes_avx2(const uint32_t* frames, const int64_t* starts,
                                                                  int count, int first, uint32_t keep_bits,
                                                                  lane_sums* sums) {
    add_window_masked_or_not<frames_256, samples_256, halves_256>(frames, starts, count, first, keep_bits, sums,
                                                                  false, nullptr);
}

__attribute__((target("avx512f,avx512bw"))) static void add_window_lanes_avx512(const uint32_t* frames,
                                                                                const int64_t* starts, int count,
                                                                                int first, uint32_t keep_bits,
                                                                                lane_sums* sums) {
    add_window_masked_or_not<frames_512, samples_512, halves_512>(frames, starts, count, first, keep_bits, sums,
                                                                  false, nullptr);
}

__attribute__((target("avx2"))) static void add_window_squares_avx2(const uint32_t* frames, const int64_t* starts,
                                                                    int count, int first, uint32_t keep_bits,
                                                                    lane_sums* sums, lane_squares* squares) {
    add_window_masked_or_not<frames_256, samples_256, halves_256>(frames, starts, count, first, keep_bits, sums,
                                                                  true, squares);
}

__attribute__((target("avx512f,avx512bw"))) static void add_window_squares_avx512(const uint32_t* frames,
                                                                                  const int64_t* starts, int count,
                                                                                  int first, uint32_t keep_bits,
                                                                                  lane_sums* sums,
                                                                                  lane_squares* squares) {
    add_window_masked_or_not<frames_512, samples_512, halves_512>(frames, starts, count, first, keep_bits, sums,
                                                                  true, squares);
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
