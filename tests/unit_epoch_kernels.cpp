// The vector paths of the window options' loops, each against the scalar
// path, on the values and lengths where vector code goes wrong: full-scale
// samples, flags cleared or not, windows shorter than a register or not a
// whole number of them, and dropouts at the ends of words and pieces.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "edgy_samples.h"
#include "frames/frames.h"
#include "stats/epoch_kernels.h"
#include "vector_paths_support.h"

namespace {

// Frames whose samples are mostly the edges of the range, the flags random.
std::vector<uint32_t> edgy_window(std::mt19937& random, size_t count) {
    std::vector<uint32_t> frames(count);
    for (uint32_t& frame : frames) frame = edgy_sample(random) | (edgy_sample(random) << 16);
    return frames;
}

constexpr uint32_t CLEARED = ~(KEEP_FLAG | EVENT_FLAG);

// A window's ends: its frames sit between guard frames holding both
// channels' extremes, which a kernel that reads past the window would take.
std::vector<uint32_t> guarded(const std::vector<uint32_t>& window) {
    std::vector<uint32_t> frames(8, 0x80007FFF);
    frames.insert(frames.end(), window.begin(), window.end());
    frames.insert(frames.end(), 8, 0x7FFF8000);
    return frames;
}

}  // namespace

TEST(EpochKernelPaths, RangeAndBaselineSumMatchTheScalarPath) {
    std::mt19937 random(41);
    std::vector<int> lengths;
    for (int length = 0; length <= 40; length++) lengths.push_back(length);
    for (int length : {63, 64, 65, 127, 128, 192, 255, 256, 257, 1000, 16384, 32768}) lengths.push_back(length);
    for (vector_path path : runnable_paths(epoch_kernels_built)) {
        SCOPED_TRACE(path_name(path));
        for (int length : lengths) {
            for (uint32_t keep_bits : {~0u, CLEARED}) {
                SCOPED_TRACE("length " + std::to_string(length) + (keep_bits == CLEARED ? ", flags cleared" : ""));
                // Edgy frames, then every frame at one rail, whose sums are the largest.
                for (int round = 0; round < 6; round++) {
                    std::vector<uint32_t> samples = edgy_window(random, static_cast<size_t>(length));
                    if (round >= 4) samples.assign(samples.size(), round == 4 ? 0x80008000 : 0x7FFF7FFF);
                    std::vector<uint32_t> frames = guarded(samples);
                    const uint32_t* window = frames.data() + 8;
                    channel_pair expected = window_range_by(path_scalar, window, length, keep_bits);
                    channel_pair range = window_range_by(path, window, length, keep_bits);
                    EXPECT_EQ(range.channel1, expected.channel1);
                    EXPECT_EQ(range.channel2, expected.channel2);
                    if (length > 16384) continue;  // the longest baseline
                    expected = window_sum_by(path_scalar, window, length, keep_bits);
                    channel_pair sum = window_sum_by(path, window, length, keep_bits);
                    EXPECT_EQ(sum.channel1, expected.channel1);
                    EXPECT_EQ(sum.channel2, expected.channel2);
                }
            }
        }
    }
}

// A batch of windows at random places, overlapping: each path's sums of
// the batch are those of each window alone on the scalar path.
TEST(EpochKernelPaths, BaselineSumsOfABatchAreEachWindows) {
    std::mt19937 random(59);
    std::vector<uint32_t> frames = edgy_window(random, 1000);
    std::vector<int64_t> starts(37);
    for (int64_t& start : starts) start = static_cast<int64_t>(random() % (1000 - 128));
    for (vector_path path : runnable_paths(epoch_kernels_built)) {
        SCOPED_TRACE(path_name(path));
        for (int length : {0, 1, 15, 16, 17, 64, 100, 128}) {
            for (uint32_t keep_bits : {~0u, CLEARED}) {
                SCOPED_TRACE("length " + std::to_string(length) + (keep_bits == CLEARED ? ", flags cleared" : ""));
                std::vector<channel_pair> sums(starts.size() + 1, channel_pair{-7, -7});
                window_sums_by(path, frames.data(), starts.data(), static_cast<int>(starts.size()), length, keep_bits,
                               sums.data());
                for (size_t e = 0; e < starts.size(); e++) {
                    channel_pair alone = window_sum_by(path_scalar, frames.data() + starts[e], length, keep_bits);
                    EXPECT_EQ(sums[e].channel1, alone.channel1) << "window " << e;
                    EXPECT_EQ(sums[e].channel2, alone.channel2) << "window " << e;
                }
                EXPECT_EQ(sums.back().channel1, -7) << "past the batch";
            }
        }
    }
}

// Batches of windows close together (measured through the table of
// extremes) and far apart (one by one), of lengths around the table's
// levels, between guard frames at both channels' extremes: each path's
// ranges are those of each window alone on the scalar path.
TEST(EpochKernelPaths, RangesOfABatchAreEachWindows) {
    std::mt19937 random(61);
    struct spacing {
        const char* name;
        int gap;  // largest distance between starts
        int count;
    } spacings[] = {{"every frame", 1, 300}, {"close", 12, 256}, {"far", 3000, 9}};
    for (vector_path path : runnable_paths(epoch_kernels_built)) {
        SCOPED_TRACE(path_name(path));
        for (const spacing& s : spacings) {
            for (int length : {1, 2, 3, 15, 16, 17, 64, 127, 128, 129, 192, 1000, 5000}) {
                std::vector<int64_t> starts(static_cast<size_t>(s.count));
                int64_t at = 0;
                for (int64_t& start : starts) at = start = at + static_cast<int64_t>(random() % s.gap) + (s.gap > 1);
                std::vector<uint32_t> frames = guarded(edgy_window(random, static_cast<size_t>(at + length)));
                for (uint32_t keep_bits : {~0u, CLEARED}) {
                    SCOPED_TRACE(std::string(s.name) + ", length " + std::to_string(length) +
                                 (keep_bits == CLEARED ? ", flags cleared" : ""));
                    std::vector<channel_pair> ranges(starts.size() + 1, channel_pair{-7, -7});
                    window_ranges_by(path, frames.data() + 8, starts.data(), s.count, length, keep_bits,
                                     ranges.data());
                    for (size_t e = 0; e < starts.size(); e++) {
                        channel_pair alone =
                            window_range_by(path_scalar, frames.data() + 8 + starts[e], length, keep_bits);
                        ASSERT_EQ(ranges[e].channel1, alone.channel1) << "window " << e;
                        ASSERT_EQ(ranges[e].channel2, alone.channel2) << "window " << e;
                    }
                    EXPECT_EQ(ranges.back().channel1, -7) << "past the batch";
                }
            }
        }
    }
}

// Frames of moderate samples with a spike now and then, so that a limit
// between the two keeps some windows and not others.
std::vector<uint32_t> spiky_window(std::mt19937& random, size_t count) {
    std::vector<uint32_t> frames(count);
    auto sample = [&] { return static_cast<uint32_t>(random() % 2001 - 1000) & 0xFFFF; };
    for (uint32_t& frame : frames) frame = sample() | (sample() << 16) | (random() & (KEEP_FLAG | EVENT_FLAG));
    for (size_t spike = 0; spike < count / 300 + 1; spike++) {
        size_t at = random() % count;
        frames[at] = random() % 2 ? (frames[at] & 0xFFFF0000u) | 0x7FF0 : (frames[at] & 0xFFFFu) | 0x80100000u;
    }
    return frames;
}

// With limits, a window's range may be a bound (the range of blocks around
// it): every path decides each window as its exact range on the scalar
// path does, and gives that range wherever a limit is exceeded.
TEST(EpochKernelPaths, RangesAgainstLimitsDecideAsTheExactRanges) {
    std::mt19937 random(67);
    struct spacing {
        const char* name;
        int gap;
        int count;
    } spacings[] = {{"every frame", 1, 400}, {"close", 12, 300}, {"far", 3000, 9}};
    const int limits_tried[][2] = {{1990, 1990}, {1990, 0}, {0, 1990}, {4000, 1500}, {65535, 65535}, {1, 1}};
    for (vector_path path : runnable_paths(epoch_kernels_built)) {
        SCOPED_TRACE(path_name(path));
        int64_t windows_kept = 0, windows_beyond = 0;
        for (const spacing& s : spacings) {
            for (int length : {1, 63, 64, 65, 95, 96, 97, 192, 1000, 5000, 8000}) {
                std::vector<int64_t> starts(static_cast<size_t>(s.count));
                int64_t at = 0;
                for (int64_t& start : starts) at = start = at + static_cast<int64_t>(random() % s.gap) + (s.gap > 1);
                std::vector<uint32_t> frames = guarded(spiky_window(random, static_cast<size_t>(at + length)));
                for (uint32_t keep_bits : {~0u, CLEARED}) {
                    std::vector<channel_pair> exact_ranges;
                    for (int64_t start : starts)
                        exact_ranges.push_back(window_range_by(path_scalar, frames.data() + 8 + start, length, keep_bits));
                    for (const auto& limits : limits_tried) {
                        SCOPED_TRACE(std::string(s.name) + ", length " + std::to_string(length) +
                                     (keep_bits == CLEARED ? ", flags cleared" : "") + ", limits " +
                                     std::to_string(limits[0]) + "," + std::to_string(limits[1]));
                        std::vector<channel_pair> ranges(starts.size() + 1, channel_pair{-7, -7});
                        window_ranges_against_by(path, frames.data() + 8, starts.data(), s.count, length, keep_bits,
                                                 limits, ranges.data());
                        int kept = 0;
                        for (size_t e = 0; e < starts.size(); e++) {
                            channel_pair exact = exact_ranges[e];
                            bool beyond = (limits[0] > 0 && exact.channel1 > limits[0]) ||
                                          (limits[1] > 0 && exact.channel2 > limits[1]);
                            if (beyond) {
                                ASSERT_EQ(ranges[e].channel1, exact.channel1) << "window " << e;
                                ASSERT_EQ(ranges[e].channel2, exact.channel2) << "window " << e;
                                continue;
                            }
                            kept++;
                            ASSERT_GE(ranges[e].channel1, exact.channel1) << "window " << e;
                            ASSERT_GE(ranges[e].channel2, exact.channel2) << "window " << e;
                            if (limits[0] > 0) {
                                ASSERT_LE(ranges[e].channel1, limits[0]) << "window " << e;
                            }
                            if (limits[1] > 0) {
                                ASSERT_LE(ranges[e].channel2, limits[1]) << "window " << e;
                            }
                        }
                        EXPECT_EQ(ranges.back().channel1, -7) << "past the batch";
                        windows_kept += kept;
                        windows_beyond += s.count - kept;
                    }
                }
            }
        }
        // The fixture holds both: windows within the limits and beyond them.
        EXPECT_GT(windows_kept, 1000);
        EXPECT_GT(windows_beyond, 1000);
    }
}

// The blocks' extremes of every path, whole blocks and a last shorter one,
// against the scalar path's.
TEST(EpochKernelPaths, BlockExtremesMatchTheScalarPath) {
    std::mt19937 random(71);
    for (vector_path path : runnable_paths(epoch_kernels_built)) {
        SCOPED_TRACE(path_name(path));
        for (int count : {1, BLOCK_FRAMES - 1, BLOCK_FRAMES, BLOCK_FRAMES + 1, 5 * BLOCK_FRAMES + 7, 8192}) {
            std::vector<uint32_t> frames = guarded(edgy_window(random, static_cast<size_t>(count)));
            for (uint32_t keep_bits : {~0u, CLEARED}) {
                SCOPED_TRACE("frames " + std::to_string(count) + (keep_bits == CLEARED ? ", flags cleared" : ""));
                size_t blocks = static_cast<size_t>((count + BLOCK_FRAMES - 1) / BLOCK_FRAMES);
                std::vector<uint32_t> high(blocks + 1, 7), low(blocks + 1, 7), expected_high(blocks), expected_low(blocks);
                block_extremes_frame_by_frame(frames.data() + 8, count, keep_bits, expected_high.data(),
                                              expected_low.data());
                epoch_kernels_vector(path) == nullptr
                    ? block_extremes_frame_by_frame(frames.data() + 8, count, keep_bits, high.data(), low.data())
                    : epoch_kernels_vector(path)->block_extremes(frames.data() + 8, count, keep_bits, high.data(),
                                                                 low.data());
                for (size_t b = 0; b < blocks; b++) {
                    ASSERT_EQ(high[b], expected_high[b]) << "block " << b;
                    ASSERT_EQ(low[b], expected_low[b]) << "block " << b;
                }
                EXPECT_EQ(high[blocks], 7u) << "past the blocks";
            }
        }
    }
}

// The scalar path itself, on windows whose answers are known.
TEST(EpochKernelPaths, ScalarRangeAndSumOfKnownWindows) {
    struct known {
        std::vector<uint32_t> window;
        uint32_t keep_bits;
        channel_pair range, sum;
    } cases[] = {
        {{}, ~0u, {0, 0}, {0, 0}},
        {{0x80007FFF}, ~0u, {0, 0}, {32767, -32768}},
        {{0x80007FFF, 0x7FFF8000}, ~0u, {65535, 65535}, {-1, -1}},
        // Flags cleared: 0x0011 becomes 0, 0x0013 becomes 2.
        {{0x00000011, 0x00000013}, CLEARED, {2, 0}, {2, 0}},
        {{0x00000011, 0x00000013}, ~0u, {2, 0}, {36, 0}},
    };
    for (const known& c : cases) {
        int length = static_cast<int>(c.window.size());
        channel_pair range = window_range_by(path_scalar, c.window.data(), length, c.keep_bits);
        channel_pair sum = window_sum_by(path_scalar, c.window.data(), length, c.keep_bits);
        EXPECT_EQ(range.channel1, c.range.channel1);
        EXPECT_EQ(range.channel2, c.range.channel2);
        EXPECT_EQ(sum.channel1, c.sum.channel1);
        EXPECT_EQ(sum.channel2, c.sum.channel2);
    }
}

// Every path against a frame-by-frame reading of the keep bits: a kept
// frame's bit is set when the frame before it (in this piece, or the last
// of the one before) was not kept.
TEST(EpochKernelPaths, DropoutBitsFollowTheUnkeptFrames) {
    std::mt19937 random(53);
    for (vector_path path : runnable_paths(epoch_kernels_built)) {
        SCOPED_TRACE(path_name(path));
        for (int64_t count : {1, 2, 8, 63, 64, 65, 130, 256}) {
            for (int density : {0, 1, 2, 3, 4}) {  // quarters of frames kept
                for (bool carry : {false, true}) {
                    SCOPED_TRACE(std::to_string(count) + " frames, " + std::to_string(density) + "/4 kept" +
                                 (carry ? ", after a kept frame" : ", after a dropout"));
                    std::vector<uint64_t> words(static_cast<size_t>((count + 63) / 64), 0);
                    for (int64_t i = 0; i < count; i++)
                        if (static_cast<int>(random() % 4) < density) words[static_cast<size_t>(i / 64)] |= uint64_t{1} << (i % 64);
                    std::vector<uint64_t> dropouts(words.size(), ~uint64_t{0});
                    std::vector<uint8_t> kept(words.size(), 0xFF);
                    bool last_kept = carry;
                    compress_dropouts_by(path, words.data(), count, &last_kept, dropouts.data(), kept.data());
                    bool previous = carry;
                    for (size_t word = 0; word < words.size(); word++) {
                        uint64_t expected = 0;
                        int slot = 0;
                        for (int64_t i = static_cast<int64_t>(word) * 64; i < count && i < static_cast<int64_t>(word + 1) * 64; i++) {
                            bool keep = ((words[word] >> (i % 64)) & 1) != 0;
                            if (keep) expected |= uint64_t{!previous} << slot++;
                            previous = keep;
                        }
                        EXPECT_EQ(dropouts[word], expected) << "word " << word;
                        EXPECT_EQ(kept[word], slot) << "word " << word;
                    }
                    EXPECT_EQ(last_kept, previous);
                }
            }
        }
    }
}
