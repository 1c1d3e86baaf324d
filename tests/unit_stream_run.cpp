// The streamed run against a whole-buffer model of it: random recordings
// read in pieces of many sizes, so pieces split frames, events and windows
// at every offset, give the kept frames, the marker frames and the sums
// (with and without the sums of squares) of the whole recording at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "stream/stream_run.h"
#include "stats/epochs.h"
#include "frames/frames.h"
#include "stats/epochs.h"
#include "stats/stats.h"

namespace {

struct model_run {
    std::vector<uint32_t> kept, markers;
    int64_t sum1[WINDOW_CAPACITY] = {}, sum2[WINDOW_CAPACITY] = {};
    int64_t sign1[WINDOW_CAPACITY] = {}, sign2[WINDOW_CAPACITY] = {};
    square_total squares1[WINDOW_CAPACITY] = {}, squares2[WINDOW_CAPACITY] = {};
    int64_t events = 0, event_frames = 0;
};

// The whole recording at once, the plainest way.
model_run model(const std::vector<uint32_t>& frames, int ofs_to, int ofs_after) {
    model_run m;
    for (uint32_t frame : frames)
        if (frame & KEEP_FLAG) m.kept.push_back(frame);
    for (uint32_t frame : m.kept) {
        m.markers.push_back((frame & 0xFFFF0000u) | ((frame & EVENT_FLAG) != 0 ? MARKER_LEVEL : 0u));
        m.event_frames += (frame & EVENT_FLAG) != 0;
    }
    auto count = static_cast<int64_t>(m.kept.size());
    for (int64_t v = ofs_to + 1; v + ofs_after < count; v++) {
        if ((m.kept[static_cast<size_t>(v)] & EVENT_FLAG) == 0) continue;
        m.events++;
        for (int j = 0; j < ofs_to + ofs_after; j++) {
            uint32_t frame = m.kept[static_cast<size_t>(v - ofs_to + j)];
            auto a = static_cast<int16_t>(frame & 0xFFFF);
            auto b = static_cast<int16_t>(frame >> 16);
            m.sum1[j] += a;
            m.sum2[j] += b;
            m.sign1[j] += a < 0 ? -1 : 1;
            m.sign2[j] += b < 0 ? -1 : 1;
            m.squares1[j] += static_cast<square_total>(a * a);
            m.squares2[j] += static_cast<square_total>(b * b);
        }
    }
    return m;
}

std::string bytes_of(const std::vector<uint32_t>& frames) {
    return std::string(reinterpret_cast<const char*>(frames.data()), frames.size() * sizeof(uint32_t));
}

// An unnamed temporary file holding `bytes`, at offset 0.
int temporary_file(const std::string& bytes) {
    FILE* file = tmpfile();
    EXPECT_NE(file, nullptr);
    int fd = dup(fileno(file));
    fclose(file);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    lseek(fd, 0, SEEK_SET);
    return fd;
}

std::string contents(int fd) {
    std::string bytes(static_cast<size_t>(lseek(fd, 0, SEEK_END)), '\0');
    EXPECT_EQ(pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    return bytes;
}

// The run on one thread and with the worker of statistics mode.
const char* const thread_settings[] = {"1", "2"};

struct StreamRun : testing::Test {
    // The sums soiled as a window of every position would leave them, so
    // that a missing reset shows whatever ran before.
    void SetUp() override {
        for (int j = 0; j < WINDOW_CAPACITY; j++) sum1[j] = sum2[j] = sign1[j] = sign2[j] = 7777;
        for (int j = 0; j < WINDOW_CAPACITY; j++) squares1[j] = squares2[j] = 7777;
        window_length = WINDOW_CAPACITY;
    }
    void TearDown() override {
        release_piece_buffers();
        piece_bytes = PIECE_BYTES;
        unsetenv("KORDANIX_THREADS");
    }
};

// Random frames: runs of kept and dropped ones, events among both.
std::vector<uint32_t> random_frames(std::mt19937& random, int frames_long, int keep_in, int event_in) {
    std::vector<uint32_t> frames(static_cast<size_t>(frames_long));
    for (uint32_t& frame : frames)
        frame = (random() & ~(KEEP_FLAG | EVENT_FLAG)) | (random() % keep_in != 0 ? KEEP_FLAG : 0) |
                (random() % event_in == 0 ? EVENT_FLAG : 0);
    return frames;
}

TEST_F(StreamRun, PiecesOfAnySizeGiveTheWholeRecordingsResults) {
    std::mt19937 random(99);
    struct window {
        int ofs_to, ofs_after;
    } windows[] = {{0, 0}, {2, 3}, {0, 9}, {20, 40}, {128, 128}};
    for (int frames_long : {0, 1, 7, 300, 2500}) {
        for (int trailing_bytes : {0, 3}) {
            std::vector<uint32_t> frames = random_frames(random, frames_long, 3, 5);
            std::string input = bytes_of(frames) + std::string(static_cast<size_t>(trailing_bytes), '\x01');
            for (const window& w : windows) {
                model_run expected = model(frames, w.ofs_to, w.ofs_after);
                for (size_t piece : {4, 5, 6, 7, 8, 12, 60, 1000, 4099}) {
                    for (bool with_squares : {false, true}) {
                        for (const char* threads : thread_settings) {
                            SCOPED_TRACE(std::to_string(frames_long) + " frames + " +
                                         std::to_string(trailing_bytes) + " bytes, window " +
                                         std::to_string(w.ofs_to) + "+" + std::to_string(w.ofs_after) +
                                         ", pieces of " + std::to_string(piece) + " bytes" +
                                         (with_squares ? ", with squares" : "") + ", threads " + threads);
                            setenv("KORDANIX_THREADS", threads, 1);
                            piece_bytes = piece;
                            ASSERT_TRUE(allocate_piece_buffers());
                            int in = temporary_file(input), out = temporary_file(""), obn = temporary_file("");
                            start_accumulation(w.ofs_to, w.ofs_after, with_squares);
                            int64_t kept_total = -1;
                            EXPECT_EQ(stream_frames(in, out, obn, true, &kept_total), stream_done);
                            EXPECT_EQ(kept_total, static_cast<int64_t>(expected.kept.size()));
                            EXPECT_TRUE(contents(out) == bytes_of(expected.kept));
                            EXPECT_TRUE(contents(obn) == bytes_of(expected.markers));
                            for (int j = 0; j < WINDOW_CAPACITY; j++) {
                                ASSERT_EQ(sum1[j], expected.sum1[j]) << "position " << j;
                                ASSERT_EQ(sum2[j], expected.sum2[j]) << "position " << j;
                                ASSERT_EQ(sign1[j], expected.sign1[j]) << "position " << j;
                                ASSERT_EQ(sign2[j], expected.sign2[j]) << "position " << j;
                                // Exact below 2^64 here: a few thousand squares of at most 2^30.
                                ASSERT_EQ(static_cast<uint64_t>(squares1[j]),
                                          with_squares ? static_cast<uint64_t>(expected.squares1[j]) : 0)
                                    << "position " << j;
                                ASSERT_EQ(static_cast<uint64_t>(squares2[j]),
                                          with_squares ? static_cast<uint64_t>(expected.squares2[j]) : 0)
                                    << "position " << j;
                            }
                            EXPECT_EQ(qualifying_events, expected.events);
                            EXPECT_EQ(event_frames, with_squares ? expected.event_frames : 0);
                            close(in);
                            close(out);
                            close(obn);
                        }
                    }
                }
            }
        }
    }
}

// What a statistics run with the window options leaves for its reports.
struct epoch_results {
    std::vector<int64_t> sums;
    std::vector<uint64_t> squares, products;
    int64_t events, dropouts, amplitudes;
    int64_t baseline[2];
    uint64_t baseline_squares[2];
    bool operator==(const epoch_results&) const = default;
};

epoch_results streamed_epochs(const std::string& input, int ofs_to, int ofs_after, const epoch_settings& settings) {
    EXPECT_TRUE(allocate_piece_buffers());
    int in = temporary_file(input), out = temporary_file(""), obn = temporary_file("");
    start_accumulation(ofs_to, ofs_after, true, settings);
    int64_t kept_total = -1;
    EXPECT_EQ(stream_frames(in, out, obn, true, &kept_total), stream_done);
    close(in);
    close(out);
    close(obn);
    epoch_results results{{}, {}, {}, qualifying_events, skipped_for_dropout, skipped_for_amplitude,
                          {baseline_sum[0], baseline_sum[1]},
                          {static_cast<uint64_t>(baseline_squares[0]), static_cast<uint64_t>(baseline_squares[1])}};
    for (int j = 0; j < WINDOW_CAPACITY; j++) {
        results.sums.insert(results.sums.end(), {sum1[j], sum2[j], sign1[j], sign2[j]});
        results.squares.insert(results.squares.end(), {static_cast<uint64_t>(squares1[j]), static_cast<uint64_t>(squares2[j])});
        results.products.insert(results.products.end(), {static_cast<uint64_t>(products1[j]), static_cast<uint64_t>(products2[j])});
    }
    return results;
}

// The window options decide each window from the frames around it and from
// the dropouts noted piece by piece, on the run's thread, ahead of the
// worker that sums them: pieces of any size, splitting windows and words of
// keep flags anywhere, on either thread setting, give the results of one
// piece on one thread. (What that gives is checked against a model of the
// options end to end.)
TEST_F(StreamRun, WindowOptionsGiveTheSameResultsInPiecesOfAnySize) {
    std::mt19937 random(101);
    const epoch_settings settings[] = {
        {false, true, {0, 0}, false},
        {true, false, {60000, 64000}, true},
        {true, true, {64000, 0}, true},
    };
    struct window {
        int ofs_to, ofs_after;
    } windows[] = {{1, 1}, {3, 9}, {64, 64}, {128, 128}};
    int64_t summed = 0, dropouts = 0, amplitudes = 0;
    for (int frames_long : {300, 3000}) {
        // Runs of kept and dropped frames, so some windows span no dropout.
        std::vector<uint32_t> frames(static_cast<size_t>(frames_long));
        bool keeping = true;
        for (uint32_t& frame : frames) {
            if (random() % 40 == 0) keeping = !keeping;
            bool kept = keeping ? random() % 50 != 0 : random() % 4 == 0;
            frame = (random() & ~(KEEP_FLAG | EVENT_FLAG)) | (kept ? KEEP_FLAG : 0) | (random() % 9 == 0 ? EVENT_FLAG : 0);
        }
        for (const epoch_settings& setting : settings) {
            for (const window& w : windows) {
                setenv("KORDANIX_THREADS", "1", 1);
                piece_bytes = PIECE_BYTES;
                epoch_results whole = streamed_epochs(bytes_of(frames), w.ofs_to, w.ofs_after, setting);
                summed += whole.events, dropouts += whole.dropouts, amplitudes += whole.amplitudes;
                for (const char* threads : thread_settings) {
                    for (size_t piece : {4, 12, 60, 256, 260, 1000, 4099}) {
                        SCOPED_TRACE(std::to_string(frames_long) + " frames, window " + std::to_string(w.ofs_to) +
                                     "+" + std::to_string(w.ofs_after) + ", pieces of " + std::to_string(piece) +
                                     " bytes, threads " + threads);
                        setenv("KORDANIX_THREADS", threads, 1);
                        piece_bytes = piece;
                        EXPECT_TRUE(streamed_epochs(bytes_of(frames), w.ofs_to, w.ofs_after, setting) == whole);
                    }
                }
            }
        }
    }
    // Windows were summed, and skipped for each cause.
    EXPECT_GT(summed, 0);
    EXPECT_GT(dropouts, 0);
    EXPECT_GT(amplitudes, 0);
}

// Filter mode writes no markers and needs no FILE_OBN.
TEST_F(StreamRun, FilterModeWritesOnlyTheKeptFrames) {
    std::vector<uint32_t> frames{0x10, 0x11, 0x3, 0x4, 0xFFFF0001};
    piece_bytes = 6;
    ASSERT_TRUE(allocate_piece_buffers());
    int in = temporary_file(bytes_of(frames)), out = temporary_file("");
    int64_t kept_total = -1;
    EXPECT_EQ(stream_frames(in, out, NO_FILE, false, &kept_total), stream_done);
    EXPECT_EQ(kept_total, 3);
    EXPECT_EQ(contents(out), bytes_of({0x11, 0x3, 0xFFFF0001}));
    close(in);
    close(out);
}

// A descriptor open for reading only: every write to it fails.
int unwritable_file() { return open("/dev/null", O_RDONLY); }

// A FILE_OBN that fails on the worker still leaves FILE_OUT whole and the
// sums made; a FILE_OUT or an input that fails ends the run (and its worker)
// at once. No kept frames at all writes nothing and sums nothing.
TEST_F(StreamRun, FailuresAndEmptyRunsOnBothThreadSettings) {
    std::mt19937 random(3);
    std::vector<uint32_t> frames = random_frames(random, 3000, 3, 5);
    std::vector<uint32_t> unkept(3000, 0xFFF0FFF0);  // events, none kept
    model_run expected = model(frames, 5, 5);
    for (const char* threads : thread_settings) {
        SCOPED_TRACE(std::string("threads ") + threads);
        setenv("KORDANIX_THREADS", threads, 1);
        piece_bytes = 40;
        ASSERT_TRUE(allocate_piece_buffers());
        int in = temporary_file(bytes_of(frames)), out = temporary_file(""), obn = unwritable_file();
        start_accumulation(5, 5);
        int64_t kept_total = -1;
        EXPECT_EQ(stream_frames(in, out, obn, true, &kept_total), stream_obn_failed);
        EXPECT_TRUE(contents(out) == bytes_of(expected.kept));
        EXPECT_EQ(qualifying_events, expected.events);
        close(in), close(out), close(obn);

        in = temporary_file(bytes_of(frames)), out = unwritable_file(), obn = temporary_file("");
        start_accumulation(5, 5);
        EXPECT_EQ(stream_frames(in, out, obn, true, &kept_total), stream_out_failed);
        close(in), close(out), close(obn);

        in = unwritable_file(), out = temporary_file(""), obn = temporary_file("");
        close(in);  // a closed descriptor: the first read fails
        start_accumulation(5, 5);
        EXPECT_EQ(stream_frames(in, out, obn, true, &kept_total), stream_read_failed);
        close(out), close(obn);

        in = temporary_file(bytes_of(unkept)), out = temporary_file(""), obn = temporary_file("");
        start_accumulation(5, 5);
        EXPECT_EQ(stream_frames(in, out, obn, true, &kept_total), stream_done);
        EXPECT_EQ(kept_total, 0);
        EXPECT_EQ(contents(out), "");
        EXPECT_EQ(contents(obn), "");
        EXPECT_EQ(qualifying_events, 0);
        close(in), close(out), close(obn);
    }
}

}  // namespace
