// The vector paths of the marker transform, the event scan and the
// accumulation lanes, each against the scalar path on random frames; and
// which paths a build has. (The keep filter's paths are tested in
// unit_keep_filter.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "edgy_samples.h"
#include "frames/frames.h"
#include "stats/event_scan.h"
#include "stats/epoch_kernels.h"
#include "stats/window_lanes.h"
#include "vector_paths_support.h"

namespace {

constexpr uint32_t GUARD = 0xA5A5A5B5;
constexpr size_t GUARD_FRAMES = 16;

// Frames with random samples, the keep flag on about half and the event
// flag on `events_in_8` eighths of them.
std::vector<uint32_t> random_frames(std::mt19937& random, size_t count, uint32_t events_in_8) {
    std::vector<uint32_t> frames(count);
    for (uint32_t& frame : frames)
        frame = (static_cast<uint32_t>(random()) & ~EVENT_FLAG) | (random() % 8 < events_in_8 ? EVENT_FLAG : 0u);
    return frames;
}

std::vector<uint32_t> edgy_frames(std::mt19937& random, size_t count) {
    std::vector<uint32_t> frames(count);
    for (uint32_t& frame : frames) frame = edgy_sample(random) | (edgy_sample(random) << 16);
    return frames;
}

}  // namespace

// Into another buffer, as the run uses it, and in place, for every length
// around the block sizes and any density of events; nothing past the
// frames given is touched, and the source stays as it was.
TEST(MarkerPaths, EveryPathMatchesTheScalarPath) {
    std::mt19937 random(23);
    for (vector_path path : runnable_paths(marker_built)) {
        SCOPED_TRACE(path_name(path));
        for (size_t length = 0; length <= 70; length++) {
            for (uint32_t events_in_8 : {0u, 1u, 4u, 8u}) {
                SCOPED_TRACE("length " + std::to_string(length));
                auto count = static_cast<int64_t>(length);
                std::vector<uint32_t> frames = random_frames(random, length, events_in_8);
                frames.resize(length + GUARD_FRAMES, GUARD);
                std::vector<uint32_t> expected = frames;
                make_marker_frames_by(path_scalar, expected.data(), expected.data(), count);

                std::vector<uint32_t> source = frames;
                std::vector<uint32_t> target(frames.size(), GUARD);
                make_marker_frames_by(path, target.data(), source.data(), count);
                EXPECT_EQ(target, expected);
                EXPECT_EQ(source, frames);

                make_marker_frames_by(path, frames.data(), frames.data(), count);
                EXPECT_EQ(frames, expected);
            }
        }
    }
}

TEST(MarkerPaths, ChosenPathEqualsTheScalarPath) {
    std::mt19937 random(29);
    std::vector<uint32_t> frames = random_frames(random, 1000, 2);
    std::vector<uint32_t> expected = frames;
    make_marker_frames_by(path_scalar, expected.data(), expected.data(), 1000);
    make_marker_frames(frames.data(), frames.data(), 1000);
    EXPECT_EQ(frames, expected);
}

namespace {

struct lanes_case {
    const char* name;
    int count;  // events in the batch
    int first;  // window position of lane 0
    bool uniform;  // every frame is `frame`, else random
    uint32_t frame;
};

void PrintTo(const lanes_case& c, std::ostream* os) { *os << c.name; }

std::vector<int32_t> lanes_of(const lane_sums& sums) {
    std::vector<int32_t> all;
    for (const int32_t* part : {sums.total1, sums.total2, sums.minus1, sums.minus2}) all.insert(all.end(), part, part + LANES);
    return all;
}

// Lanes filled with a pattern, so a kernel that leaves one unwritten shows.
template <typename lanes> lanes soiled() {
    lanes all;
    memset(&all, 0x5A, sizeof all);
    return all;
}

// A lane's exact sums of squares, channel 1's lanes and then channel 2's.
std::vector<uint64_t> exact_sums_of(const lane_squares& squares) {
    std::vector<uint64_t> all;
    for (int lane = 0; lane < LANES; lane++) all.push_back(exact_square_sum(squares.wrapped1[lane], squares.high1[lane]));
    for (int lane = 0; lane < LANES; lane++) all.push_back(exact_square_sum(squares.wrapped2[lane], squares.high2[lane]));
    return all;
}

// A batch's windows: frames rich in zeros and extremes (or all one frame),
// and where each of the case's events starts.
struct lanes_batch {
    std::vector<uint32_t> frames;
    std::vector<int64_t> starts;
};

lanes_batch batch_of(const lanes_case& c) {
    std::mt19937 random(31);
    constexpr size_t FRAME_COUNT = 4096;
    lanes_batch batch{edgy_frames(random, FRAME_COUNT + LANES), std::vector<int64_t>(static_cast<size_t>(c.count))};
    if (c.uniform) batch.frames.assign(batch.frames.size(), c.frame);
    for (int64_t& start : batch.starts)
        start = static_cast<int64_t>(random() % (FRAME_COUNT - static_cast<size_t>(c.first)));
    return batch;
}

// The exact sums of squares of each lane, the plainest way, as
// exact_sums_of orders them.
std::vector<uint64_t> model_squares(const lanes_batch& batch, int first, uint32_t keep_bits) {
    std::vector<uint64_t> all(2 * LANES);
    for (int lane = 0; lane < LANES; lane++)
        for (int64_t start : batch.starts) {
            uint32_t frame = batch.frames[static_cast<size_t>(start + first + lane)] & keep_bits;
            int64_t a = static_cast<int16_t>(frame & 0xFFFF), b = static_cast<int16_t>(frame >> 16);
            all[static_cast<size_t>(lane)] += static_cast<uint64_t>(a * a);
            all[static_cast<size_t>(LANES + lane)] += static_cast<uint64_t>(b * b);
        }
    return all;
}

// The vector paths count the negative samples of each channel in 16 bits,
// which wrap at 65536: the batches of that many events, with every sample
// of a channel negative or none, and those of one event fewer, show
// whether a count is told from its wrapped value.
const lanes_case LANES_CASES[] = {lanes_case{"no_event", 0, 0, false, 0},
                                  lanes_case{"one_event", 1, 0, false, 0},
                                  lanes_case{"three_events_later_positions", 3, 112, false, 0},
                                  lanes_case{"odd_batch", 17, 16, false, 0},
                                  lanes_case{"full_batch", 256, 240, false, 0},
                                  lanes_case{"random_65536", 65536, 48, false, 0},
                                  lanes_case{"most_negative_65536", 65536, 0, true, 0x80008000},
                                  lanes_case{"most_positive_65536", 65536, 32, true, 0x7FFF7FFF},
                                  lanes_case{"zero_65536", 65536, 0, true, 0x00000000},
                                  lanes_case{"minus_one_65536", 65536, 0, true, 0xFFFFFFFF},
                                  lanes_case{"channel1_negative_65536", 65536, 0, true, 0x7FFF8000},
                                  lanes_case{"channel2_negative_65536", 65536, 0, true, 0x80007FFF},
                                  lanes_case{"channel1_minus_one_65536", 65536, 0, true, 0x0000FFFF},
                                  lanes_case{"channel2_minus_one_65536", 65536, 0, true, 0xFFFF0000},
                                  lanes_case{"most_negative_65535", 65535, 0, true, 0x80008000},
                                  lanes_case{"minus_one_65535", 65535, 0, true, 0xFFFFFFFF}};

// Each frame summed whole, or without the flags (--clear-flags).
const uint32_t KEEP_BITS_CASES[] = {~0u, ~(KEEP_FLAG | EVENT_FLAG)};

// The batch with each frame masked beforehand, for the model of a masked
// kernel: the kernel unmasked on these frames.
lanes_batch masked_batch(lanes_batch batch, uint32_t keep_bits) {
    for (uint32_t& frame : batch.frames) frame &= keep_bits;
    return batch;
}

}  // namespace

class WindowLanesPaths : public ::testing::TestWithParam<lanes_case> {};

// Random windows over frames rich in zeros and extremes; the full-scale
// batch of 65536 events fills a lane to its limit.
// Each frame whole and without its flags: the masked sums are the plain
// sums of the masked frames.
TEST_P(WindowLanesPaths, EveryPathMatchesTheScalarPath) {
    const lanes_case& c = GetParam();
    lanes_batch batch = batch_of(c);
    const std::vector<uint32_t>& frames = batch.frames;
    const std::vector<int64_t>& starts = batch.starts;

    for (uint32_t keep_bits : KEEP_BITS_CASES) {
        SCOPED_TRACE("keep bits " + std::to_string(keep_bits));
        lanes_batch masked = masked_batch(batch, keep_bits);
        lane_sums expected = soiled<lane_sums>();
        add_window_lanes_by(path_scalar, masked.frames.data(), starts.data(), c.count, c.first, ~0u, &expected);
        for (vector_path path : runnable_paths(window_lanes_built)) {
            SCOPED_TRACE(path_name(path));
            lane_sums sums = soiled<lane_sums>();
            add_window_lanes_by(path, frames.data(), starts.data(), c.count, c.first, keep_bits, &sums);
            EXPECT_EQ(lanes_of(sums), lanes_of(expected));
        }
        lane_sums chosen = soiled<lane_sums>();
        add_window_lanes(frames.data(), starts.data(), c.count, c.first, keep_bits, &chosen);
        EXPECT_EQ(lanes_of(chosen), lanes_of(expected)) << "the chosen path";
    }
}

INSTANTIATE_TEST_SUITE_P(Batches, WindowLanesPaths, ::testing::ValuesIn(LANES_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

class WindowSquaresPaths : public ::testing::TestWithParam<lanes_case> {};

// The kernels with squares: on every path and the chosen one, the two
// parts of each lane give the exact sums of squares (the high parts may
// differ from path to path), and the plain sums are the plain kernel's.
TEST_P(WindowSquaresPaths, EveryPathGivesTheExactSums) {
    const lanes_case& c = GetParam();
    lanes_batch batch = batch_of(c);
    for (uint32_t keep_bits : KEEP_BITS_CASES) {
        SCOPED_TRACE("keep bits " + std::to_string(keep_bits));
        std::vector<uint64_t> exact = model_squares(batch, c.first, keep_bits);
        lanes_batch masked = masked_batch(batch, keep_bits);
        lane_sums plain = soiled<lane_sums>();
        add_window_lanes_by(path_scalar, masked.frames.data(), batch.starts.data(), c.count, c.first, ~0u, &plain);

        for (vector_path path : runnable_paths(window_squares_built)) {
            SCOPED_TRACE(path_name(path));
            lane_sums sums = soiled<lane_sums>();
            lane_squares squares = soiled<lane_squares>();
            add_window_squares_by(path, batch.frames.data(), batch.starts.data(), c.count, c.first, keep_bits, &sums,
                                  &squares);
            EXPECT_EQ(lanes_of(sums), lanes_of(plain));
            EXPECT_EQ(exact_sums_of(squares), exact);
        }
        lane_sums sums = soiled<lane_sums>();
        lane_squares chosen = soiled<lane_squares>();
        add_window_squares(batch.frames.data(), batch.starts.data(), c.count, c.first, keep_bits, &sums, &chosen);
        EXPECT_EQ(lanes_of(sums), lanes_of(plain)) << "the chosen path";
        EXPECT_EQ(exact_sums_of(chosen), exact) << "the chosen path";
    }
}

INSTANTIATE_TEST_SUITE_P(Batches, WindowSquaresPaths, ::testing::ValuesIn(LANES_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// A batch's weights: mostly the edges of their range (the largest
// products, both signs, and each part of a weight at its limits).
window_weights random_weights(std::mt19937& random, int count) {
    const int32_t edges[] = {0, 1, -1, 255, 256, -256, -257, 1 << 22, -(1 << 22), (1 << 22) - 1};
    window_weights weights{};
    for (int e = 0; e < 2 * count; e++)
        weights.sums[e] = random() % 2 ? edges[random() % 10] : static_cast<int32_t>(random() % (1 << 23)) - (1 << 22);
    return weights;
}

// Weights within NARROW_WEIGHT, mostly at the edges of their three parts.
void narrow_down(std::mt19937& random, window_weights* weights, int count) {
    const int32_t edges[] = {0,       1,          -1,         127,           128,          -128,      -129,
                             16383,   1 << 14,    -(1 << 14), -(1 << 14) - 1, (1 << 21) - 1, -(1 << 21)};
    for (int e = 0; e < 2 * count; e++)
        weights->sums[e] =
            random() % 2 ? edges[random() % 13] : static_cast<int32_t>(random() % (1 << 22)) - (1 << 21);
}

// Per lane, the sums of sample times weight, the plainest way.
lane_products model_products(const lanes_batch& batch, int count, int first, uint32_t keep_bits,
                             const window_weights& weights) {
    lane_products all{};
    for (int lane = 0; lane < LANES; lane++)
        for (int e = 0; e < count; e++) {
            uint32_t frame = batch.frames[static_cast<size_t>(batch.starts[static_cast<size_t>(e)] + first + lane)];
            frame &= keep_bits;
            all.products1[lane] += int64_t{static_cast<int16_t>(frame & 0xFFFF)} * weights.sums[2 * e];
            all.products2[lane] += int64_t{static_cast<int16_t>(frame >> 16)} * weights.sums[2 * e + 1];
        }
    return all;
}

std::vector<int64_t> products_of(const lane_products& products) {
    std::vector<int64_t> all(products.products1, products.products1 + LANES);
    all.insert(all.end(), products.products2, products.products2 + LANES);
    return all;
}

}  // namespace

// The kernels with products, for batches of up to 512 windows (the most
// they take), odd and even: on every path and the chosen one, the plain
// sums and the squares are those of the other kernels, and the products
// are exact. Full-scale frames with one weight fill the lanes: -2^22 the
// products of the weights' high parts, -1 those of the low 7 bits (127);
// narrow weights (within 2^21, split in three parts where a path fuses its
// dot products): -2^21 with -32768 makes the top parts' products 2^31.
TEST(WindowProductsPaths, EveryPathGivesTheExactProducts) {
    struct products_case {
        lanes_case batch;
        int32_t weight;  // of every window of a uniform batch
        bool narrow = false;  // random weights within NARROW_WEIGHT
    };
    std::mt19937 random(53);
    for (const products_case& p :
         {products_case{{"", 0, 0, false, 0}, 0}, products_case{{"", 1, 16, false, 0}, 0},
          products_case{{"", 7, 0, false, 0}, 0}, products_case{{"", 511, 240, false, 0}, 0},
          products_case{{"", 512, 32, false, 0}, 0}, products_case{{"", 512, 0, true, 0x80008000}, -(1 << 22)},
          products_case{{"", 512, 0, true, 0x80008000}, -1}, products_case{{"", 512, 0, true, 0x7FFF7FFF}, -1},
          products_case{{"", 511, 0, true, 0x7FFF8000}, (1 << 22) - 1},
          products_case{{"", 512, 0, true, 0x80008000}, 1 << 22},
          products_case{{"", 7, 0, false, 0}, 0, true}, products_case{{"", 511, 240, false, 0}, 0, true},
          products_case{{"", 512, 32, false, 0}, 0, true},
          products_case{{"", 512, 0, true, 0x80008000}, -(1 << 21)},
          products_case{{"", 512, 0, true, 0x7FFF7FFF}, -(1 << 21)},
          products_case{{"", 512, 0, true, 0x80008000}, (1 << 21) - 1},
          products_case{{"", 511, 0, true, 0x7FFF8000}, (1 << 21) - 1}}) {
        const lanes_case& c = p.batch;
        SCOPED_TRACE(std::to_string(c.count) + " windows from position " + std::to_string(c.first));
        lanes_batch batch = batch_of(c);
        window_weights weights = random_weights(random, c.count);
        if (p.narrow) narrow_down(random, &weights, c.count);
        if (c.uniform)
            for (int e = 0; e < 2 * c.count; e++) weights.sums[e] = p.weight;
        // Pairs of stale weights past the batch, which a path must not take.
        std::fill(std::begin(weights.pairs), std::end(weights.pairs), 0x7FFF7FFFu);
        std::fill(std::begin(weights.narrow_pairs), std::end(weights.narrow_pairs), 0x7FFF7FFFu);
        pack_window_weights(&weights, c.count);
        bool narrow = p.narrow || (c.uniform && p.weight >= -NARROW_WEIGHT && p.weight < NARROW_WEIGHT);
        if (narrow) {
            EXPECT_EQ(weights.size, weights_narrow);
        }
        for (uint32_t keep_bits : KEEP_BITS_CASES) {
            SCOPED_TRACE("keep bits " + std::to_string(keep_bits));
            std::vector<int64_t> exact = products_of(model_products(batch, c.count, c.first, keep_bits, weights));
            lane_sums plain = soiled<lane_sums>();
            lane_squares plain_squares = soiled<lane_squares>();
            add_window_squares_by(path_scalar, batch.frames.data(), batch.starts.data(), c.count, c.first, keep_bits,
                                  &plain, &plain_squares);
            for (vector_path path : runnable_paths(window_products_built)) {
                SCOPED_TRACE(path_name(path));
                lane_sums sums = soiled<lane_sums>();
                lane_squares squares = soiled<lane_squares>();
                lane_products products = soiled<lane_products>();
                add_window_products_by(path, batch.frames.data(), batch.starts.data(), c.count, c.first, keep_bits,
                                       &weights, &sums, &squares, &products);
                EXPECT_EQ(lanes_of(sums), lanes_of(plain));
                EXPECT_EQ(exact_sums_of(squares), exact_sums_of(plain_squares));
                EXPECT_EQ(products_of(products), exact);
            }
            lane_sums sums = soiled<lane_sums>();
            lane_squares squares = soiled<lane_squares>();
            lane_products chosen = soiled<lane_products>();
            add_window_products(batch.frames.data(), batch.starts.data(), c.count, c.first, keep_bits, &weights,
                                &sums, &squares, &chosen);
            EXPECT_EQ(products_of(chosen), exact) << "the chosen path";
        }
    }
}

// The scalar products of two windows, worked by hand.
TEST(WindowProductsPaths, ScalarProductsOfKnownWindows) {
    std::vector<uint32_t> frames(2 * LANES, 0);
    frames[0] = 0x80007FFF;          // window 0, position 0: 32767 and -32768
    frames[LANES + 1] = 0x0002FFFF;  // window 1, position 1: -1 and 2
    const int64_t starts[] = {0, LANES};
    window_weights weights{};
    const int32_t baseline_sums[] = {1 << 22, -(1 << 22), 3, -5};
    std::copy(std::begin(baseline_sums), std::end(baseline_sums), weights.sums);
    pack_window_weights(&weights, 2);
    lane_sums sums;
    lane_squares squares;
    lane_products products{};
    add_window_products_by(path_scalar, frames.data(), starts, 2, 0, ~0u, &weights, &sums, &squares, &products);
    EXPECT_EQ(products.products1[0], int64_t{32767} << 22);
    EXPECT_EQ(products.products2[0], int64_t{32768} << 22);
    EXPECT_EQ(products.products1[1], -3);
    EXPECT_EQ(products.products2[1], -10);
}

namespace {

// A long window's frames and weights: full-scale samples, or edgy ones,
// and weights up to 2^29 in size (a baseline of 16384 full-scale frames).
struct long_window_case {
    int length;      // window positions
    int count;       // windows in the batch
    uint32_t frame;  // every frame, or 0: edgy random frames
    int32_t weight;  // every weight, or 0: random ones, mostly at the edges
};

window_weights large_weights(std::mt19937& random, const long_window_case& c) {
    const int32_t edges[] = {1 << 29, -(1 << 29), (1 << 29) - 1, (1 << 22) + 1, -(1 << 22) - 1,
                             32767,   32768,      -32769,        -1,            0};
    window_weights weights{};
    for (int e = 0; e < 2 * c.count; e++)
        weights.sums[e] = c.weight != 0       ? c.weight
                          : random() % 2 == 0 ? edges[random() % 10]
                                              : static_cast<int32_t>(random() % (1u << 30)) - (1 << 29);
    pack_window_weights(&weights, c.count);
    return weights;
}

// Every block of a window's positions, as the accumulation takes them:
// the lanes, the squares' exact sums and the products, one block after
// another.
struct window_totals {
    std::vector<int32_t> lanes;
    std::vector<uint64_t> squares;
    std::vector<int64_t> products;
    bool operator==(const window_totals&) const = default;
};

window_totals totals_by(vector_path path, const lanes_batch& batch, const long_window_case& c,
                        const window_weights& weights, uint32_t keep_bits) {
    window_totals totals;
    for (int first = 0; first < c.length; first += LANES) {
        lane_sums sums = soiled<lane_sums>(), plain = soiled<lane_sums>();
        lane_squares squares = soiled<lane_squares>(), plain_squares = soiled<lane_squares>();
        lane_products products = soiled<lane_products>();
        add_window_products_by(path, batch.frames.data(), batch.starts.data(), c.count, first, keep_bits, &weights,
                               &sums, &squares, &products);
        add_window_squares_by(path, batch.frames.data(), batch.starts.data(), c.count, first, keep_bits, &plain,
                              &plain_squares);
        EXPECT_EQ(lanes_of(plain), lanes_of(sums)) << "the squares kernel's sums, from position " << first;
        EXPECT_EQ(exact_sums_of(plain_squares), exact_sums_of(squares)) << "from position " << first;
        lane_sums alone = soiled<lane_sums>();
        add_window_lanes_by(path, batch.frames.data(), batch.starts.data(), c.count, first, keep_bits, &alone);
        EXPECT_EQ(lanes_of(alone), lanes_of(sums)) << "the plain kernel's sums, from position " << first;
        std::vector<int32_t> lanes = lanes_of(sums);
        std::vector<uint64_t> exact = exact_sums_of(squares);
        totals.lanes.insert(totals.lanes.end(), lanes.begin(), lanes.end());
        totals.squares.insert(totals.squares.end(), exact.begin(), exact.end());
        totals.products.insert(totals.products.end(), products.products1, products.products1 + LANES);
        totals.products.insert(totals.products.end(), products.products2, products.products2 + LANES);
    }
    return totals;
}

}  // namespace

// Windows of every length the accumulation meets, from one position to
// the longest, over full-scale frames, with weights of long baselines:
// every path's lanes, squares and products, block by block, are the
// scalar path's, and the scalar products are sample times weight summed
// the plainest way.
TEST(LongWindowPaths, EveryPathMatchesTheScalarPath) {
    const long_window_case cases[] = {
        {1, 3, 0, 0},          {255, 17, 0, 0},         {256, 256, 0, 0},          {257, 255, 0, 0},
        {1000, 40, 0, 0},      {32768, 5, 0, 0},        {1000, 256, 0x80008000, 1 << 29},
        {257, 256, 0x80008000, -(1 << 29)}, {256, 255, 0x7FFF7FFF, -(1 << 29)}, {32768, 2, 0x7FFF8000, (1 << 29) - 1}};
    std::mt19937 random(67);
    for (const long_window_case& c : cases) {
        SCOPED_TRACE("window of " + std::to_string(c.length) + ", " + std::to_string(c.count) + " windows");
        auto room = static_cast<size_t>(c.length) + 3000;
        lanes_batch batch{edgy_frames(random, room + LANES), std::vector<int64_t>(static_cast<size_t>(c.count))};
        if (c.frame != 0) batch.frames.assign(batch.frames.size(), c.frame);
        for (int64_t& start : batch.starts) start = static_cast<int64_t>(random() % 3000);
        window_weights weights = large_weights(random, c);
        for (uint32_t keep_bits : KEEP_BITS_CASES) {
            SCOPED_TRACE("keep bits " + std::to_string(keep_bits));
            window_totals expected = totals_by(path_scalar, batch, c, weights, keep_bits);
            for (int first = 0; first < c.length; first += LANES) {
                lane_products model = model_products(batch, c.count, first, keep_bits, weights);
                auto block = static_cast<size_t>(first / LANES) * 2 * LANES;
                ASSERT_EQ(products_of(model),
                          std::vector<int64_t>(expected.products.begin() + static_cast<int64_t>(block),
                                               expected.products.begin() + static_cast<int64_t>(block) + 2 * LANES))
                    << "the scalar products from position " << first;
            }
            for (vector_path path : runnable_paths(window_products_built)) {
                SCOPED_TRACE(path_name(path));
                EXPECT_TRUE(totals_by(path, batch, c, weights, keep_bits) == expected);
            }
        }
    }
}

// The full-scale batch gives exact sums on every path (checked above
// against the scalar path, and here against the numbers themselves).
TEST(WindowLanes, FullScaleBatchIsExact) {
    std::vector<uint32_t> frames(64 + LANES, 0x80008000);
    std::vector<int64_t> starts(65536, 3);
    lane_sums sums = soiled<lane_sums>();
    add_window_lanes(frames.data(), starts.data(), 65536, 0, ~0u, &sums);
    for (int lane = 0; lane < LANES; lane++) {
        ASSERT_EQ(sums.total1[lane], INT32_MIN);
        ASSERT_EQ(sums.total2[lane], INT32_MIN);
        ASSERT_EQ(sums.minus1[lane], -65536);
        ASSERT_EQ(sums.minus2[lane], -65536);
    }
}

namespace {

// What one scan of `frames` gives: the frames scanned, the list length and
// the list, whose entries past its length hold `GUARD_POSITION` up to the
// room and past it.
constexpr int64_t GUARD_POSITION = -77;

struct scan_result {
    int64_t scanned;
    int found;
    std::vector<int64_t> positions;
    bool operator==(const scan_result&) const = default;
};

void PrintTo(const scan_result& r, std::ostream* os) {
    *os << "scanned " << r.scanned << ", found " << r.found << ":";
    for (int64_t position : r.positions) *os << " " << position;
}

scan_result scan_once(vector_path path, const std::vector<uint32_t>& frames, int64_t offset, int found, int room) {
    std::vector<int64_t> positions(static_cast<size_t>(room) + GUARD_FRAMES, GUARD_POSITION);
    for (int e = 0; e < found; e++) positions[static_cast<size_t>(e)] = 1000 + e;
    scan_result result{0, found, {}};
    result.scanned = scan_events_by(path, frames.data(), static_cast<int64_t>(frames.size()) - FRAME_SLACK, offset,
                                    positions.data(), &result.found, room);
    for (size_t e = static_cast<size_t>(room); e < positions.size(); e++)
        EXPECT_EQ(positions[e], GUARD_POSITION) << "written past the room, at " << e;
    positions.resize(static_cast<size_t>(result.found));
    result.positions = positions;
    return result;
}

// The frames with `events` flagged among frames whose other bits are all
// set or random, so a test of a wrong bit shows; FRAME_SLACK frames after
// them have the flag too, so a scan past the end shows.
std::vector<uint32_t> frames_with_events(std::mt19937& random, size_t count, const std::vector<size_t>& events) {
    std::vector<uint32_t> frames(count + FRAME_SLACK, ~EVENT_FLAG);
    for (size_t i = 0; i < count; i++)
        if (random() % 2 == 0) frames[i] = static_cast<uint32_t>(random()) & ~EVENT_FLAG;
    for (size_t i : events) frames[i] |= EVENT_FLAG;
    for (size_t i = count; i < frames.size(); i++) frames[i] |= EVENT_FLAG;
    return frames;
}

}  // namespace

// Every length around the block size, every density of events, a list
// with room for a block or less, just more, and a whole batch, empty or
// part full: every path scans as far, lists the same positions and writes
// nothing past the room.
TEST(EventScanPaths, EveryPathMatchesTheScalarPath) {
    std::mt19937 random(37);
    for (size_t length = 0; length <= 70; length++)
        for (uint32_t events_in_8 : {0u, 1u, 4u, 7u, 8u})
            for (int room : {15, 16, 17, 31, 40, 256})
                for (int found : {0, 1, 9}) {
                    SCOPED_TRACE(std::to_string(length) + " frames, " + std::to_string(events_in_8) +
                                 "/8 events, room " + std::to_string(room) + ", found " + std::to_string(found));
                    std::vector<size_t> events;
                    for (size_t i = 0; i < length; i++)
                        if (random() % 8 < events_in_8) events.push_back(i);
                    std::vector<uint32_t> frames = frames_with_events(random, length, events);
                    int64_t offset = static_cast<int64_t>(random() % 1000) - 500;
                    scan_result expected = scan_once(path_scalar, frames, offset, found, room);
                    for (vector_path path : runnable_paths(event_scan_built)) {
                        SCOPED_TRACE(path_name(path));
                        EXPECT_EQ(scan_once(path, frames, offset, found, room), expected);
                    }
                }
}

// One event at each position of eight blocks (the vector paths pass over
// four quiet blocks at once), and every frame but one an event: scanned to
// the end, the list is the events' positions in order.
TEST(EventScanPaths, ListsEveryEventAtEveryLane) {
    std::mt19937 random(41);
    constexpr size_t LENGTH = 8 * SCAN_BLOCK + 5;
    for (size_t at = 0; at < LENGTH; at++)
        for (bool all_but_one : {false, true}) {
            SCOPED_TRACE((all_but_one ? "all but frame " : "only frame ") + std::to_string(at));
            std::vector<size_t> events;
            for (size_t i = 0; i < LENGTH; i++)
                if ((i == at) != all_but_one) events.push_back(i);
            std::vector<uint32_t> frames = frames_with_events(random, LENGTH, events);
            std::vector<int64_t> expected;
            for (size_t i : events) expected.push_back(static_cast<int64_t>(i) + 3);
            for (vector_path path : runnable_paths(event_scan_built)) {
                SCOPED_TRACE(path_name(path));
                scan_result result = scan_once(path, frames, 3, 0, 256);
                EXPECT_EQ(result.scanned, static_cast<int64_t>(LENGTH));
                EXPECT_EQ(result.positions, expected);
            }
        }
}

// Scanned on after the list is emptied each time it fills, as the
// accumulation does, every path lists every event once, sparse or dense.
TEST(EventScanPaths, ScanResumesWhereTheListFilled) {
    std::mt19937 random(43);
    constexpr int64_t LENGTH = 5000;
    for (uint32_t events_in_64 : {1u, 56u}) {
        std::vector<size_t> events;
        for (size_t i = 0; i < LENGTH; i++)
            if (random() % 64 < events_in_64) events.push_back(i);
        std::vector<uint32_t> frames = frames_with_events(random, LENGTH, events);
        for (vector_path path : runnable_paths(event_scan_built))
            for (int room : {16, 31, 256}) {
                SCOPED_TRACE(path_name(path) + ", " + std::to_string(events_in_64) + "/64 events, room " +
                             std::to_string(room));
                std::vector<int64_t> listed, batch(static_cast<size_t>(room));
                for (int64_t scanned = 0; scanned < LENGTH;) {
                    int found = 0;
                    int64_t step = scan_events_by(path, frames.data() + scanned, LENGTH - scanned, scanned,
                                                  batch.data(), &found, room);
                    ASSERT_GT(step, 0) << "no progress at " << scanned;
                    listed.insert(listed.end(), batch.begin(), batch.begin() + found);
                    scanned += step;
                }
                EXPECT_EQ(listed, std::vector<int64_t>(events.begin(), events.end()));
            }
    }
}

namespace {

struct family_case {
    const char* family;
    std::vector<vector_path> built;  // besides the scalar path
    std::vector<vector_path> fused;  // besides those, for the kernels that multiply-add 16-bit pairs
};

}  // namespace

// The build picks the kernels of the processor family it targets: a build
// that fell back to the scalar paths would pass every comparison above
// while losing all its speed.
TEST(VectorPaths, BuildHasItsFamilysPaths) {
    const std::vector<family_case> families = {
        {"x86_64", {path_avx2, path_avx512}, {path_avx512_vnni}}, {"aarch64", {path_neon}, {}}, {"generic", {}, {}}};
    const family_case* family = nullptr;
    for (const family_case& c : families)
        if (std::string(c.family) == KORDANIX_VECTOR_FAMILY) family = &c;
    ASSERT_NE(family, nullptr) << "unknown family " << KORDANIX_VECTOR_FAMILY;
    std::vector<vector_path> expected = {path_scalar};
    expected.insert(expected.end(), family->built.begin(), family->built.end());
    std::vector<vector_path> expected_fused = expected;
    expected_fused.insert(expected_fused.end(), family->fused.begin(), family->fused.end());
    struct kernel_case {
        bool (*built)(vector_path);
        const std::vector<vector_path>& paths;
    } kernels[] = {{copy_kept_built, expected},        {marker_built, expected},
                   {window_lanes_built, expected},     {event_scan_built, expected},
                   {epoch_kernels_built, expected_fused}, {window_squares_built, expected_fused},
                   {window_products_built, expected_fused}};
    for (const kernel_case& kernel : kernels) {
        std::vector<vector_path> paths;
        for (vector_path path : ALL_VECTOR_PATHS)
            if (kernel.built(path)) paths.push_back(path);
        EXPECT_EQ(paths, kernel.paths);
    }
    EXPECT_TRUE(processor_runs(path_scalar));
}
