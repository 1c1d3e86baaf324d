// Piece reader, keep filter and marker transform on byte fixtures.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "frames/frames.h"

namespace {

std::string bytes_of(std::initializer_list<int> values) {
    std::string bytes;
    for (int value : values) bytes.push_back(static_cast<char>(value));
    return bytes;
}

// A byte pattern that is different at every offset, so a frame read from the
// wrong place or a lost chunk shows.
std::string patterned_bytes(size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (size_t i = 0; i < size; i++) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(state >> 24);
    }
    return bytes;
}

uint32_t frame_at(const std::string& bytes, size_t index) {
    uint32_t frame = 0;
    for (int k = 3; k >= 0; k--) frame = (frame << 8) | static_cast<unsigned char>(bytes[index * 4 + k]);
    return frame;
}

// A regular file holding `bytes`, opened for reading.
int regular_file_with(const std::string& bytes) {
    char name[] = "/tmp/kordanix-frames-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
    int reader = open(name, O_RDONLY);
    unlink(name);
    return reader;
}

// Reads inputs through the piece reader, with pieces of the tool's size or
// small ones that split frames between reads.
class Pieces : public ::testing::Test {
protected:
    void TearDown() override {
        release_piece_buffers();
        piece_bytes = PIECE_BYTES;
    }

    // Every whole frame read from `fd`, piece after piece; *failed is set by
    // a read error.
    std::vector<uint32_t> read_frames_of(int fd, size_t piece, bool* failed) {
        piece_bytes = piece;
        EXPECT_TRUE(allocate_piece_buffers());
        start_reading(fd);
        std::vector<uint32_t> frames;
        *failed = false;
        for (;;) {
            const uint32_t* read = nullptr;
            int64_t count = read_piece(&read);
            if (count < 0) *failed = true;
            if (count <= 0) break;
            EXPECT_LE(static_cast<size_t>(count) * 4, piece);
            frames.insert(frames.end(), read, read + count);
        }
        return frames;
    }

    // Reads `bytes` from a regular file or a pipe.
    std::vector<uint32_t> read_bytes(const std::string& bytes, bool through_pipe, size_t piece = PIECE_BYTES) {
        bool failed = false;
        std::vector<uint32_t> frames;
        if (!through_pipe) {
            int fd = regular_file_with(bytes);
            frames = read_frames_of(fd, piece, &failed);
            close(fd);
        } else {
            int ends[2];
            EXPECT_EQ(pipe(ends), 0);
            // A reader that stops early closes the pipe under the writer:
            // that must fail the test, not kill it.
            struct sigaction ignore = {}, earlier = {};
            ignore.sa_handler = SIG_IGN;
            sigaction(SIGPIPE, &ignore, &earlier);
            // Odd-sized writes make reads end inside a frame.
            std::thread writer([&bytes, out = ends[1]] {
                size_t done = 0;
                while (done < bytes.size()) {
                    size_t piece = bytes.size() - done < 4093 ? bytes.size() - done : 4093;
                    ssize_t put = write(out, bytes.data() + done, piece);
                    if (put <= 0) break;
                    done += static_cast<size_t>(put);
                }
                close(out);
            });
            frames = read_frames_of(ends[0], piece, &failed);
            close(ends[0]);
            writer.join();
            sigaction(SIGPIPE, &earlier, nullptr);
        }
        EXPECT_FALSE(failed);
        return frames;
    }
};

struct load_case {
    const char* name;
    size_t byte_count;
};

void PrintTo(const load_case& c, std::ostream* os) { *os << c.name; }

class ReadPieces : public Pieces, public ::testing::WithParamInterface<std::tuple<load_case, bool, size_t>> {};

// Every whole frame is read, in order; 1 to 3 trailing bytes are ignored.
// Small pieces split frames between reads at every offset.
TEST_P(ReadPieces, ReadsEveryWholeFrameInOrder) {
    auto [sizes, through_pipe, piece] = GetParam();
    std::string bytes = patterned_bytes(sizes.byte_count);
    std::vector<uint32_t> frames = read_bytes(bytes, through_pipe, piece);
    ASSERT_EQ(frames.size(), sizes.byte_count / 4);
    for (size_t i = 0; i < frames.size(); i++) ASSERT_EQ(frames[i], frame_at(bytes, i)) << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ReadPieces,
    ::testing::Combine(::testing::Values(load_case{"empty", 0}, load_case{"one_byte", 1}, load_case{"two_bytes", 2},
                                         load_case{"three_bytes", 3}, load_case{"one_frame", 4},
                                         load_case{"ten_bytes", 10}, load_case{"one_piece_exactly", PIECE_BYTES},
                                         load_case{"pieces_and_a_split_frame", 3 * PIECE_BYTES + 6}),
                       ::testing::Bool(), ::testing::Values(PIECE_BYTES, size_t{4}, size_t{6}, size_t{4097})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_pipe" : "_file") + "_piece_" +
               std::to_string(std::get<2>(info.param));
    });

TEST_F(Pieces, ReadsNothingFromACharacterDevice) {
    int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    bool failed = true;
    EXPECT_TRUE(read_frames_of(fd, PIECE_BYTES, &failed).empty());
    EXPECT_FALSE(failed);
    close(fd);
}

TEST_F(Pieces, ReportsAReadError) {
    // A directory opens for reading but cannot be read.
    int fd = open("/tmp", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    bool failed = false;
    read_frames_of(fd, PIECE_BYTES, &failed);
    EXPECT_TRUE(failed);
    close(fd);
}

// A regular file is read up to the length it had when reading started.
TEST_F(Pieces, RegularFileIsReadUpToItsLengthAtTheStart) {
    char name[] = "/tmp/kordanix-frames-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    unlink(name);
    std::string first = patterned_bytes(40), later = patterned_bytes(16);
    ASSERT_EQ(pwrite(fd, first.data(), first.size(), 0), 40);
    piece_bytes = 8;
    ASSERT_TRUE(allocate_piece_buffers());
    start_reading(fd);
    const uint32_t* read = nullptr;
    int64_t total = read_piece(&read);
    ASSERT_EQ(pwrite(fd, later.data(), later.size(), 40), 16);  // the file grows meanwhile
    for (int64_t count; (count = read_piece(&read)) > 0;) total += count;
    EXPECT_EQ(total, 10);
    EXPECT_EQ(input_bytes_read(), 40);
    close(fd);
}

TEST(KeepFlagged, ByteExamplesThroughReaderAndFilter) {
    // 01 00 FF FF is kept (channel 1 = 1, channel 2 = -1); 10 00 00 00 is an
    // event without the keep flag and is dropped.
    std::string bytes = bytes_of({0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0x10, 0x00});
    int fd = regular_file_with(bytes);
    ASSERT_TRUE(allocate_piece_buffers());
    start_reading(fd);
    const uint32_t* frames = nullptr;
    ASSERT_EQ(read_piece(&frames), 2);
    uint32_t kept[2 + FRAME_SLACK];
    EXPECT_EQ(keep_flagged(kept, frames, 2), 1);
    EXPECT_EQ(static_cast<int16_t>(kept[0] & 0xFFFF), 1);
    EXPECT_EQ(static_cast<int16_t>(kept[0] >> 16), -1);
    release_piece_buffers();
    close(fd);
}

struct filter_case {
    const char* name;
    std::vector<uint32_t> frames;
    std::vector<uint32_t> kept;
};

void PrintTo(const filter_case& c, std::ostream* os) { *os << c.name; }

class KeepFilter : public ::testing::TestWithParam<filter_case> {};

// In place, as into another buffer, the kept frames come in order.
TEST_P(KeepFilter, MovesKeptFramesToTheFrontInOrder) {
    const filter_case& c = GetParam();
    std::vector<uint32_t> frames = c.frames;
    frames.resize(c.frames.size() + FRAME_SLACK);
    int64_t kept = keep_flagged(frames.data(), frames.data(), static_cast<int64_t>(c.frames.size()));
    EXPECT_EQ(kept, static_cast<int64_t>(c.kept.size()));
    EXPECT_EQ(std::vector<uint32_t>(frames.begin(), frames.begin() + kept), c.kept);
    std::vector<uint32_t> target(c.frames.size() + FRAME_SLACK);
    EXPECT_EQ(keep_flagged(target.data(), c.frames.data(), static_cast<int64_t>(c.frames.size())), kept);
    EXPECT_EQ(std::vector<uint32_t>(target.begin(), target.begin() + kept), c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, KeepFilter,
    ::testing::Values(
        filter_case{"none_at_all", {}, {}},
        filter_case{"no_kept_frame", {0x00000000, 0xFFFF0010, 0x7FFFFFFE, 0x000000FE}, {}},
        filter_case{"event_without_keep_dropped", {0x00100010, 0x12340011, 0x00000010}, {0x12340011}},
        filter_case{"all_kept_unchanged", {0x80008001, 0x7FFF7FFF, 0x00000001}, {0x80008001, 0x7FFF7FFF, 0x00000001}},
        // Kept frames move down past dropped ones and keep their order, even
        // when a kept frame lands where another kept frame was.
        filter_case{"stable_in_place",
                    {0xAAAA0000, 0x11110001, 0xBBBB0002, 0x22220011, 0x33330003, 0xCCCC0010, 0x44440001},
                    {0x11110001, 0x22220011, 0x33330003, 0x44440001}},
        filter_case{"only_the_last_kept", {0x00000000, 0x00000002, 0x00000004, 0x9ABC0001}, {0x9ABC0001}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeepFlagged, FiltersOnlyTheFramesItIsGiven) {
    std::vector<uint32_t> frames{0x00010000, 0x00020001, 0x00030001};
    frames.resize(3 + FRAME_SLACK);
    EXPECT_EQ(keep_flagged(frames.data(), frames.data(), 2), 1);
    EXPECT_EQ(frames[0], 0x00020001u);
    EXPECT_EQ(frames[2], 0x00030001u);
}

struct marker_case {
    const char* name;
    uint32_t kept_frame;
    uint32_t marker_frame;
};

void PrintTo(const marker_case& c, std::ostream* os) { *os << c.name; }

class MarkerFrames : public ::testing::TestWithParam<marker_case> {};

TEST_P(MarkerFrames, ReplacesChannelOneByTheMarker) {
    uint32_t kept = GetParam().kept_frame, marker = 0;
    make_marker_frames(&marker, &kept, 1);
    EXPECT_EQ(marker, GetParam().marker_frame);
    make_marker_frames(&kept, &kept, 1);
    EXPECT_EQ(kept, GetParam().marker_frame);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, MarkerFrames,
    ::testing::Values(marker_case{"event_11_56_34_12", 0x12345611, 0x12343FFF},
                      marker_case{"plain_01_00_CD_AB", 0xABCD0001, 0xABCD0000},
                      marker_case{"event_FF_FF_00_80", 0x8000FFFF, 0x80003FFF},
                      marker_case{"plain_all_ones", 0xFFFFFFEF, 0xFFFF0000},
                      marker_case{"event_bit_only", 0x00000011, 0x00003FFF}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MarkerStream, TouchesOnlyTheFramesItIsGiven) {
    std::vector<uint32_t> frames{0x12345611, 0xABCD0001, 0x55550011, 0x66660011};
    make_marker_frames(frames.data(), frames.data(), 2);
    EXPECT_EQ(frames, (std::vector<uint32_t>{0x12343FFF, 0xABCD0000, 0x55550011, 0x66660011}));
    make_marker_frames(frames.data(), frames.data(), 0);
    EXPECT_EQ(frames, (std::vector<uint32_t>{0x12343FFF, 0xABCD0000, 0x55550011, 0x66660011}));
}

}  // namespace
