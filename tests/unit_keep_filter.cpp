#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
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
// stable filter's result, in place and into another buffer (as the run
// uses it), for lengths around the block sizes (the tails are done one
// frame at a time) and for any density of kept frames. In place it stores
// nothing past the frames it is given; into another buffer nothing from
// FRAME_SLACK frames past the kept ones on, and the source stays as it was.
TEST(CopyKept, EveryPathMatchesTheStableFilter) {
    std::mt19937 random(7);
    for (filter_path path : runnable_paths(copy_kept_built)) {
        SCOPED_TRACE(path_name(path));
        for (int length = 0; length <= 70; length++) {
            for (uint32_t keep_in_8 : {0u, 1u, 4u, 7u, 8u}) {
                SCOPED_TRACE("length " + std::to_string(length) + ", kept in 8: " + std::to_string(keep_in_8));
                auto size = static_cast<size_t>(length);
                std::vector<uint32_t> frames(size + GUARD_FRAMES, GUARD);
                for (size_t i = 0; i < size; i++) frames[i] = (random() & ~1u) | (random() % 8 < keep_in_8 ? 1u : 0u);
                std::vector<uint32_t> expected = kept_of(std::vector<uint32_t>(frames.begin(), frames.begin() + length));
                auto expected_count = static_cast<int64_t>(expected.size());

                std::vector<uint32_t> source = frames;
                std::vector<uint32_t> target(size + 2 * GUARD_FRAMES, GUARD);
                ASSERT_EQ(copy_kept(target.data(), source.data(), length, path), expected_count);
                EXPECT_EQ(std::vector<uint32_t>(target.begin(), target.begin() + expected_count), expected);
                EXPECT_EQ(std::vector<uint32_t>(target.begin() + expected_count + FRAME_SLACK, target.end()),
                          std::vector<uint32_t>(target.size() - expected.size() - FRAME_SLACK, GUARD));
                EXPECT_EQ(source, frames);

                ASSERT_EQ(copy_kept(frames.data(), frames.data(), length, path), expected_count);
                EXPECT_EQ(std::vector<uint32_t>(frames.begin(), frames.begin() + expected_count), expected);
                EXPECT_EQ(std::vector<uint32_t>(frames.begin() + length, frames.end()),
                          std::vector<uint32_t>(GUARD_FRAMES, GUARD));
            }
        }
    }
}

// With keep bits asked for (for --contiguous), every path still filters as
// the stable filter does, in place and into another buffer, and notes each
// frame's keep flag: bits past the last frame 0, the words past its word
// untouched. Lengths run past three words, so the vector paths' masks land
// at every place in a word and the tails start at every block.
TEST(CopyKept, EveryPathNotesTheKeepBits) {
    std::mt19937 random(47);
    constexpr uint64_t UNTOUCHED = 0xDEADBEEFDEADBEEF;
    for (filter_path path : runnable_paths(copy_kept_built)) {
        SCOPED_TRACE(path_name(path));
        for (int length = 0; length <= 200; length++) {
            SCOPED_TRACE("length " + std::to_string(length));
            auto size = static_cast<size_t>(length);
            std::vector<uint32_t> frames(size + GUARD_FRAMES, GUARD);
            for (size_t i = 0; i < size; i++) frames[i] = static_cast<uint32_t>(random());
            std::vector<uint32_t> expected = kept_of(std::vector<uint32_t>(frames.begin(), frames.begin() + length));
            auto expected_count = static_cast<int64_t>(expected.size());
            size_t words_used = (size + 63) / 64;
            std::vector<uint64_t> expected_words(5, UNTOUCHED);
            for (size_t word = 0; word < words_used; word++) {
                expected_words[word] = 0;
                for (size_t i = word * 64; i < size && i < word * 64 + 64; i++)
                    expected_words[word] |= uint64_t{frames[i] & KEEP_FLAG} << (i % 64);
            }

            std::vector<uint32_t> target(size + 2 * GUARD_FRAMES, GUARD);
            std::vector<uint64_t> words(5, UNTOUCHED);
            ASSERT_EQ(copy_kept(target.data(), frames.data(), length, path, words.data()), expected_count);
            EXPECT_EQ(std::vector<uint32_t>(target.begin(), target.begin() + expected_count), expected);
            EXPECT_EQ(words, expected_words);

            words.assign(5, UNTOUCHED);
            ASSERT_EQ(copy_kept(frames.data(), frames.data(), length, path, words.data()), expected_count);
            EXPECT_EQ(std::vector<uint32_t>(frames.begin(), frames.begin() + expected_count), expected);
            EXPECT_EQ(words, expected_words) << "in place";
        }
    }
}

TEST(CopyKept, BestPathIsTheBestThisProcessorRuns) {
    std::vector<vector_path> paths = runnable_paths(copy_kept_built);
    ASSERT_FALSE(paths.empty());
    EXPECT_EQ(paths.front(), path_scalar);
    EXPECT_EQ(best_filter_path(), paths.back());
}

// The input is filtered piece by piece as it arrives: filtering in pieces
// of any size, each appended after the kept frames so far, must equal
// filtering the whole at once.
TEST(KeepFlagged, FilteringInPiecesEqualsFilteringTheWhole) {
    std::mt19937 random(11);
    std::vector<uint32_t> frames(1000);
    for (uint32_t& frame : frames) frame = random();
    std::vector<uint32_t> expected = kept_of(frames);
    for (int64_t piece : {1, 3, 15, 16, 17, 100, 999}) {
        std::vector<uint32_t> kept(frames.size() + FRAME_SLACK);
        int64_t count = 0;
        for (int64_t from = 0; from < 1000; from += piece)
            count += keep_flagged(kept.data() + count, frames.data() + from, std::min<int64_t>(piece, 1000 - from));
        kept.resize(static_cast<size_t>(count));
        EXPECT_EQ(kept, expected) << "pieces of " << piece;
    }
}
