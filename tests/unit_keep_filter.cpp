#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "frames/frames.h"
#include "vector_paths_support.h"

namespace {

std::vector<uint32_t> kept_of(const std::vector<uint32_t>& frames) {
    std::vector<uint32_t> kept;
    for (uint32_t frame : frames)
        if (frame & 1) kept.push_back(frame);
    return kept;
}

constexpr uint32_t GUARD = 0xA5A5A5A4;  // not kept, and easy to spot
constexpr size_t GUARD_FRAMES = 16;

}  // namespace

// Every path this build has and this processor runs must give the plain
// stable filter's result in place, for lengths around the block sizes (the
// tails are done one frame at a time) and for any density of kept frames,
// and store nothing past the frames it is given.
TEST(CopyKept, EveryPathMatchesTheStableFilterInPlace) {
    std::mt19937 random(7);
    for (filter_path path : runnable_paths(copy_kept_built)) {
        SCOPED_TRACE(path_name(path));
        for (int length = 0; length <= 70; length++) {
            for (uint32_t keep_in_8 : {0u, 1u, 4u, 7u, 8u}) {
                std::vector<uint32_t> frames(static_cast<size_t>(length) + GUARD_FRAMES, GUARD);
                for (int i = 0; i < length; i++)
                    frames[static_cast<size_t>(i)] = (random() & ~1u) | (random() % 8 < keep_in_8 ? 1u : 0u);
                std::vector<uint32_t> expected =
                    kept_of(std::vector<uint32_t>(frames.begin(), frames.begin() + length));
                int64_t kept = copy_kept(frames.data(), frames.data(), length, path);
                ASSERT_EQ(kept, static_cast<int64_t>(expected.size())) << "length " << length;
                ASSERT_EQ(std::vector<uint32_t>(frames.begin(), frames.begin() + kept), expected) << "length " << length;
                ASSERT_EQ(std::vector<uint32_t>(frames.begin() + length, frames.end()),
                          std::vector<uint32_t>(GUARD_FRAMES, GUARD))
                    << "length " << length;
            }
        }
    }
}

TEST(CopyKept, BestPathIsTheBestThisProcessorRuns) {
    std::vector<vector_path> paths = runnable_paths(copy_kept_built);
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), path_scalar);
    EXPECT_EQ(best_filter_path(), paths.back());
}

// The loader filters each piece of the input as it arrives: filtering in
// pieces of any size must equal filtering the whole at once.
TEST(KeepFlagged, FilteringInPiecesEqualsFilteringTheWhole) {
    std::mt19937 random(11);
    std::vector<uint32_t> frames(1000);
    for (uint32_t& frame : frames) frame = random();
    std::vector<uint32_t> expected = kept_of(frames);
    for (int64_t piece : {1, 3, 15, 16, 17, 100, 999}) {
        ASSERT_TRUE(allocate_frames(frames.size()));
        std::copy(frames.begin(), frames.end(), frame_buffer);
        kept_count = 0;
        for (int64_t from = 0; from < 1000; from += piece) keep_flagged(from, std::min<int64_t>(from + piece, 1000));
        EXPECT_EQ(std::vector<uint32_t>(frame_buffer, frame_buffer + kept_count), expected) << "pieces of " << piece;
        release_frames();
    }
    kept_count = 0;
}
