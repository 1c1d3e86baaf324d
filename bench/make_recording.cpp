// make_recording [--dropout-run FRAMES] [--artifacts FRACTION]
//                FILE BYTES KEEP_FRACTION EVENT_FRACTION SEED [KEPT_FILE]
//
// Writes a synthetic recording of BYTES bytes (rounded down to whole
// frames): random samples on both channels, the keep flag on about
// KEEP_FRACTION of the frames and the event flag on about EVENT_FRACTION,
// drawn independently. The same arguments give the same bytes on every
// machine. FILE may be a FIFO, so a recording larger than any disk can be
// streamed to kordanix; with KEPT_FILE, the number of frames written with
// the keep flag is written there at the end, as a decimal line, to check
// kordanix's count against.
//
// --dropout-run FRAMES: the unkept frames come in runs of FRAMES (a
// dropout), each begun at random, still about 1 - KEEP_FRACTION of the
// frames in all. FRAMES 1 (the default) is the unkept frames drawn one by
// one, the same bytes as without the option.
//
// --artifacts FRACTION: the samples are moderate (-4096 to 4095 on both
// channels, channel 1 with its flag bits) but for an artifact begun at
// about FRACTION of the frames: a swing from rail to rail, one frame at
// -32768 and the next at 32767 on both channels (channel 1 within its flag
// bits), so a window that holds both frames has a peak-to-peak range of at
// least 65501.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "platform/platform.h"

namespace {

constexpr uint32_t KEEP_FLAG = 0x0001;
constexpr uint32_t EVENT_FLAG = 0x0010;
constexpr size_t BLOCK_FRAMES = size_t{1} << 20;  // 4 MiB written at a time
constexpr uint64_t WHOLE = uint64_t{1} << 32;     // a 32-bit draw is below this always
constexpr uint64_t LONGEST_DROPOUT = uint64_t{1} << 20;
constexpr uint32_t LOW_RAILS = 0x80008000;        // -32768 on both channels
constexpr uint32_t HIGH_RAILS = 0x7FFF7FFF;       // 32767 on both channels

// splitmix64: tiny state, fast, and well mixed in every bit.
struct random_source {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
};

// What the recording holds, as bounds on 32-bit draws (draw < bound).
struct recording_shape {
    uint64_t stay_bound;     // a frame outside a dropout is kept, else begins one
    uint64_t dropout_run;    // unkept frames in a row
    uint64_t event_bound;    // a frame has the event flag
    bool moderate;           // moderate samples with artifacts, else any 16 bits
    uint64_t artifact_bound; // a frame begins an artifact (moderate only)
};

// Where the frames being written are: the unkept frames still due in the
// current dropout, and whether the next frame ends an artifact's swing.
struct recording_place {
    uint64_t unkept_left;
    bool swing_high;
};

// A fraction in [0, 1] as a bound on a 32-bit draw: draw < bound with that
// probability.
bool read_fraction(const char* text, uint64_t* bound) {
    char* end = nullptr;
    double fraction = strtod(text, &end);
    if (end == text || *end != '\0' || !(fraction >= 0.0 && fraction <= 1.0)) return false;
    *bound = static_cast<uint64_t>(fraction * 4294967296.0 + 0.5);
    return true;
}

bool read_count(const char* text, uint64_t lowest, uint64_t highest, uint64_t* count) {
    char* end = nullptr;
    unsigned long long value = strtoull(text, &end, 10);
    if (end == text || *end != '\0' || text[0] == '-' || value < lowest || value > highest) return false;
    *count = value;
    return true;
}

// The bound a frame outside a dropout is kept below, for about keep_bound
// of 2^32 kept frames in all with the unkept ones in runs of dropout_run.
// With K kept and U = 2^32 - K, a dropout begins at a free frame with
// probability U / (run K + U): a mean kept stretch of run K / U frames
// between runs of `run`. In whole numbers, so every machine draws the same
// recording; a run of 1 gives keep_bound itself.
uint64_t stay_bound_of(uint64_t keep_bound, uint64_t dropout_run) {
    uint64_t unkept = WHOLE - keep_bound;
    if (keep_bound == 0 || unkept == 0) return keep_bound;
    return WHOLE - (unkept << 32) / (dropout_run * keep_bound + unkept);
}

// A sample of -4096 to 4095 from 13 random bits, as 16 bits.
uint32_t moderate_sample(uint64_t bits) { return static_cast<uint32_t>((bits & 0x1FFF) - 0x1000) & 0xFFFF; }

uint32_t sample_bits(uint64_t samples, const recording_shape& shape, recording_place* place) {
    if (!shape.moderate) return static_cast<uint32_t>(samples);
    if (place->swing_high) {
        place->swing_high = false;
        return HIGH_RAILS;
    }
    if ((samples >> 32) < shape.artifact_bound) {
        place->swing_high = true;
        return LOW_RAILS;
    }
    return moderate_sample(samples) | moderate_sample(samples >> 16) << 16;
}

uint32_t keep_bit(uint64_t draw, const recording_shape& shape, recording_place* place) {
    if (place->unkept_left > 0) {
        place->unkept_left--;
        return 0;
    }
    if (draw < shape.stay_bound) return KEEP_FLAG;
    place->unkept_left = shape.dropout_run - 1;
    return 0;
}

uint32_t next_frame(random_source* random, const recording_shape& shape, recording_place* place) {
    uint64_t samples = random->next();
    uint64_t flags = random->next();
    uint32_t keep = keep_bit(flags & 0xFFFFFFFFu, shape, place);
    uint32_t event = (flags >> 32) < shape.event_bound ? EVENT_FLAG : 0;
    return (sample_bits(samples, shape, place) & ~(KEEP_FLAG | EVENT_FLAG)) | keep | event;
}

bool write_kept_count(const char* path, uint64_t kept) {
    FILE* file = fopen(path, "w");
    bool written = file != nullptr && fprintf(file, "%llu\n", static_cast<unsigned long long>(kept)) > 0;
    if (file != nullptr && fclose(file) != 0) written = false;
    if (!written) perror(path);
    return written;
}

// Reads the options before the arguments into `shape`; returns the index
// of the first argument, or 0 for a bad option.
int read_options(int argc, char** argv, recording_shape* shape) {
    int at = 1;
    for (; at + 1 < argc && strncmp(argv[at], "--", 2) == 0; at += 2) {
        if (strcmp(argv[at], "--dropout-run") == 0) {
            if (!read_count(argv[at + 1], 1, LONGEST_DROPOUT, &shape->dropout_run)) return 0;
        } else if (strcmp(argv[at], "--artifacts") == 0) {
            if (!read_fraction(argv[at + 1], &shape->artifact_bound)) return 0;
            shape->moderate = true;
        } else {
            return 0;
        }
    }
    return at;
}

}  // namespace

int main(int argc, char** argv) {
    recording_shape shape{0, 1, 0, false, 0};
    recording_place place{0, false};
    int first = read_options(argc, argv, &shape);
    int given = argc - first;
    uint64_t keep_bound = 0, bytes = 0;
    if (first == 0 || (given != 5 && given != 6) || !read_count(argv[first + 1], 0, UINT64_MAX, &bytes) ||
        !read_fraction(argv[first + 2], &keep_bound) || !read_fraction(argv[first + 3], &shape.event_bound)) {
        fprintf(stderr,
                "usage: make_recording [--dropout-run FRAMES] [--artifacts FRACTION]\n"
                "                      FILE BYTES KEEP_FRACTION EVENT_FRACTION SEED [KEPT_FILE]\n");
        return 2;
    }
    shape.stay_bound = stay_bound_of(keep_bound, shape.dropout_run);
    const char* path = argv[first];
    random_source random{strtoull(argv[first + 4], nullptr, 10)};
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        perror(path);
        return 1;
    }
    std::vector<uint32_t> block(BLOCK_FRAMES);
    uint64_t frames_left = bytes / sizeof(uint32_t);
    uint64_t kept = 0;
    while (frames_left > 0) {
        size_t count = frames_left < BLOCK_FRAMES ? static_cast<size_t>(frames_left) : BLOCK_FRAMES;
        for (size_t i = 0; i < count; i++) {
            block[i] = next_frame(&random, shape, &place);
            kept += block[i] & KEEP_FLAG;
        }
        // Frames are little-endian on disk, as in memory on the machines the
        // tool runs on.
        if (!write_all(fd, block.data(), count * sizeof(uint32_t))) {
            perror(path);
            return 1;
        }
        frames_left -= count;
    }
    if (close(fd) != 0) {
        perror(path);
        return 1;
    }
    return given == 6 && !write_kept_count(argv[first + 5], kept) ? 1 : 0;
}
