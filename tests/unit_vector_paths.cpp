// The vector paths of the marker transform and the accumulation lanes,
// each against the scalar path on random frames; and which paths a build
// has. (The keep filter's paths are tested in unit_keep_filter.cpp.)
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "edgy_samples.h"
#include "frames/frames.h"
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
    uint32_t only_frame;  // every frame, or 0 for random frames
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

std::vector<uint32_t> lanes_of(const lane_squares& squares) {
    std::vector<uint32_t> all;
    for (const uint32_t* part : {squares.wrapped1, squares.high1, squares.wrapped2, squares.high2})
        all.insert(all.end(), part, part + LANES);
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
    if (c.only_frame != 0) batch.frames.assign(batch.frames.size(), c.only_frame);
    for (int64_t& start : batch.starts)
        start = static_cast<int64_t>(random() % (FRAME_COUNT - static_cast<size_t>(c.first)));
    return batch;
}

// The exact sums of squares of each lane, the plainest way.
void model_squares(const lanes_batch& batch, int first, uint64_t* squares1, uint64_t* squares2) {
    for (int lane = 0; lane < LANES; lane++) {
        squares1[lane] = squares2[lane] = 0;
        for (int64_t start : batch.starts) {
            uint32_t frame = batch.frames[static_cast<size_t>(start + first + lane)];
            int64_t a = static_cast<int16_t>(frame & 0xFFFF), b = static_cast<int16_t>(frame >> 16);
            squares1[lane] += static_cast<uint64_t>(a * a);
            squares2[lane] += static_cast<uint64_t>(b * b);
        }
    }
}

const lanes_case LANES_CASES[] = {lanes_case{"no_event", 0, 0, 0},
                                  lanes_case{"one_event", 1, 0, 0},
                                  lanes_case{"three_events_later_positions", 3, 112, 0},
                                  lanes_case{"odd_batch", 17, 16, 0},
                                  lanes_case{"full_batch", 256, 240, 0},
                                  lanes_case{"most_negative_65536", 65536, 0, 0x80008000},
                                  lanes_case{"most_positive_65536", 65536, 32, 0x7FFF7FFF}};

}  // namespace

class WindowLanesPaths : public ::testing::TestWithParam<lanes_case> {};

// Random windows over frames rich in zeros and extremes; the full-scale
// batch of 65536 events fills a lane to its limit.
TEST_P(WindowLanesPaths, EveryPathMatchesTheScalarPath) {
    const lanes_case& c = GetParam();
    lanes_batch batch = batch_of(c);
    const std::vector<uint32_t>& frames = batch.frames;
    const std::vector<int64_t>& starts = batch.starts;

    lane_sums expected = soiled<lane_sums>();
    add_window_lanes_by(path_scalar, frames.data(), starts.data(), c.count, c.first, &expected);
    for (vector_path path : runnable_paths(window_lanes_built)) {
        SCOPED_TRACE(path_name(path));
        lane_sums sums = soiled<lane_sums>();
        add_window_lanes_by(path, frames.data(), starts.data(), c.count, c.first, &sums);
        EXPECT_EQ(lanes_of(sums), lanes_of(expected));
    }
    lane_sums chosen = soiled<lane_sums>();
    add_window_lanes(frames.data(), starts.data(), c.count, c.first, &chosen);
    EXPECT_EQ(lanes_of(chosen), lanes_of(expected)) << "the chosen path";
}

INSTANTIATE_TEST_SUITE_P(Batches, WindowLanesPaths, ::testing::ValuesIn(LANES_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

class WindowSquaresPaths : public ::testing::TestWithParam<lanes_case> {};

// The kernels with squares: the scalar path's two parts give the exact sums
// of squares, its plain sums are the plain kernel's, and every path and the
// chosen one give the scalar path's lanes.
TEST_P(WindowSquaresPaths, EveryPathMatchesTheScalarPath) {
    const lanes_case& c = GetParam();
    lanes_batch batch = batch_of(c);
    uint64_t exact1[LANES], exact2[LANES];
    model_squares(batch, c.first, exact1, exact2);

    lane_sums plain = soiled<lane_sums>();
    add_window_lanes_by(path_scalar, batch.frames.data(), batch.starts.data(), c.count, c.first, &plain);
    lane_sums sums = soiled<lane_sums>();
    lane_squares expected = soiled<lane_squares>();
    add_window_squares_by(path_scalar, batch.frames.data(), batch.starts.data(), c.count, c.first, &sums, &expected);
    EXPECT_EQ(lanes_of(sums), lanes_of(plain));
    for (int lane = 0; lane < LANES; lane++) {
        EXPECT_EQ(exact_square_sum(expected.wrapped1[lane], expected.high1[lane]), exact1[lane]) << "lane " << lane;
        EXPECT_EQ(exact_square_sum(expected.wrapped2[lane], expected.high2[lane]), exact2[lane]) << "lane " << lane;
    }

    for (vector_path path : runnable_paths(window_squares_built)) {
        SCOPED_TRACE(path_name(path));
        sums = soiled<lane_sums>();
        lane_squares squares = soiled<lane_squares>();
        add_window_squares_by(path, batch.frames.data(), batch.starts.data(), c.count, c.first, &sums, &squares);
        EXPECT_EQ(lanes_of(sums), lanes_of(plain));
        EXPECT_EQ(lanes_of(squares), lanes_of(expected));
    }
    sums = soiled<lane_sums>();
    lane_squares chosen = soiled<lane_squares>();
    add_window_squares(batch.frames.data(), batch.starts.data(), c.count, c.first, &sums, &chosen);
    EXPECT_EQ(lanes_of(sums), lanes_of(plain)) << "the chosen path";
    EXPECT_EQ(lanes_of(chosen), lanes_of(expected)) << "the chosen path";
}

INSTANTIATE_TEST_SUITE_P(Batches, WindowSquaresPaths, ::testing::ValuesIn(LANES_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The full-scale batch gives exact sums on every path (checked above
// against the scalar path, and here against the numbers themselves).
TEST(WindowLanes, FullScaleBatchIsExact) {
    std::vector<uint32_t> frames(64 + LANES, 0x80008000);
    std::vector<int64_t> starts(65536, 3);
    lane_sums sums = soiled<lane_sums>();
    add_window_lanes(frames.data(), starts.data(), 65536, 0, &sums);
    for (int lane = 0; lane < LANES; lane++) {
        ASSERT_EQ(sums.total1[lane], INT32_MIN);
        ASSERT_EQ(sums.total2[lane], INT32_MIN);
        ASSERT_EQ(sums.minus1[lane], -65536);
        ASSERT_EQ(sums.minus2[lane], -65536);
    }
}

namespace {

struct family_case {
    const char* family;
    std::vector<vector_path> built;  // besides the scalar path
};

}  // namespace

// The build picks the kernels of the processor family it targets: a build
// that fell back to the scalar paths would pass every comparison above
// while losing all its speed.
TEST(VectorPaths, BuildHasItsFamilysPaths) {
    const std::vector<family_case> families = {
        {"x86_64", {path_avx2, path_avx512}}, {"aarch64", {path_neon}}, {"generic", {}}};
    const family_case* family = nullptr;
    for (const family_case& c : families)
        if (std::string(c.family) == KORDANIX_VECTOR_FAMILY) family = &c;
    ASSERT_NE(family, nullptr) << "unknown family " << KORDANIX_VECTOR_FAMILY;
    std::vector<vector_path> expected = {path_scalar};
    expected.insert(expected.end(), family->built.begin(), family->built.end());
    for (bool (*built)(vector_path) : {copy_kept_built, marker_built, window_lanes_built, window_squares_built}) {
        std::vector<vector_path> paths;
        for (vector_path path : ALL_VECTOR_PATHS)
            if (built(path)) paths.push_back(path);
        EXPECT_EQ(paths, expected);
    }
    EXPECT_TRUE(processor_runs(path_scalar));
}
