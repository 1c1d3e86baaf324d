#include "stats/epoch_kernels.h"

#include <algorithm>
#include <array>

#include "frames/frames.h"

// The scalar paths, one frame at a time; the vector paths are in the
// processor family's folder under src/arch.

static int32_t sample1(uint32_t frame) { return static_cast<int16_t>(frame & 0xFFFF); }
static int32_t sample2(uint32_t frame) { return static_cast<int16_t>(frame >> 16); }

static channel_pair window_range_scalar(const uint32_t* window, int length, uint32_t keep_bits) {
    if (length == 0) return {0, 0};
    int32_t low1 = 32767, high1 = -32768, low2 = 32767, high2 = -32768;
    for (int j = 0; j < length; j++) {
        uint32_t frame = window[j] & keep_bits;
        low1 = std::min(low1, sample1(frame)), high1 = std::max(high1, sample1(frame));
        low2 = std::min(low2, sample2(frame)), high2 = std::max(high2, sample2(frame));
    }
    return {high1 - low1, high2 - low2};
}

static void window_sums_scalar(const uint32_t* frames, const int64_t* starts, int count, int length,
                               uint32_t keep_bits, channel_pair* sums) {
    for (int e = 0; e < count; e++) {
        int64_t total1 = 0, total2 = 0;
        for (int j = 0; j < length; j++) {
            uint32_t frame = frames[starts[e] + j] & keep_bits;
            total1 += sample1(frame), total2 += sample2(frame);
        }
        sums[e] = {total1, total2};
    }
}

// For the 8 frames of a byte of keep bits, after a frame kept (carry 1) or
// not (0): the dropout bits of its kept frames, in order, and how many of
// them were kept (a table, as the build may not assume a popcount
// instruction).
struct byte_dropout {
    uint8_t bits;
    uint8_t kept;
};
static constexpr std::array<std::array<byte_dropout, 256>, 2> byte_dropouts = [] {
    std::array<std::array<byte_dropout, 256>, 2> table{};
    for (int carry = 0; carry < 2; carry++)
        for (int keeps = 0; keeps < 256; keeps++) {
            int previous = carry, bits = 0, kept = 0;
            for (int frame = 0; frame < 8; frame++) {
                int keep = (keeps >> frame) & 1;
                if (keep) bits |= (previous == 0) << kept++;
                previous = keep;
            }
            table[carry][keeps] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(kept)};
        }
    return table;
}();

// The bits past the last frame are 0, so they add no kept frame; the
// carry out is taken from the last frame itself.
void compress_dropouts_by_bytes(const uint64_t* keep_words, int64_t count, bool* last_kept, uint64_t* dropouts,
                                uint8_t* kept) {
    int carry = *last_kept ? 1 : 0;
    for (int64_t word = 0; word * 64 < count; word++) {
        uint64_t keeps = keep_words[word], bits = 0;
        int kept_in_word = 0;
        for (int byte = 0; byte < 8; byte++) {
            auto keep_byte = static_cast<uint8_t>(keeps >> (8 * byte));
            byte_dropout entry = byte_dropouts[carry][keep_byte];
            bits |= uint64_t{entry.bits} << kept_in_word;
            kept_in_word += entry.kept;
            carry = keep_byte >> 7;
        }
        dropouts[word] = bits;
        kept[word] = static_cast<uint8_t>(kept_in_word);
    }
    if (count > 0) *last_kept = ((keep_words[(count - 1) / 64] >> ((count - 1) % 64)) & 1) != 0;
}

static const epoch_kernel_set scalar_kernels = {window_range_scalar, window_sums_scalar,
                                                compress_dropouts_by_bytes};

bool epoch_kernels_built(vector_path path) { return path == path_scalar || epoch_kernels_vector(path) != nullptr; }

static const epoch_kernel_set* kernels_for(vector_path path) {
    const epoch_kernel_set* vector = epoch_kernels_vector(path);
    return vector != nullptr ? vector : &scalar_kernels;
}

channel_pair window_range_by(vector_path path, const uint32_t* window, int length, uint32_t keep_bits) {
    return kernels_for(path)->range(window, length, keep_bits);
}

void window_sums_by(vector_path path, const uint32_t* frames, const int64_t* starts, int count, int length,
                    uint32_t keep_bits, channel_pair* sums) {
    kernels_for(path)->sums(frames, starts, count, length, keep_bits, sums);
}

channel_pair window_sum_by(vector_path path, const uint32_t* window, int length, uint32_t keep_bits) {
    const int64_t start = 0;
    channel_pair sum;
    window_sums_by(path, window, &start, 1, length, keep_bits, &sum);
    return sum;
}

void compress_dropouts_by(vector_path path, const uint64_t* keep_words, int64_t count, bool* last_kept,
                          uint64_t* dropouts, uint8_t* kept) {
    kernels_for(path)->dropouts(keep_words, count, last_kept, dropouts, kept);
}

// The set of the best path, found once.
static const epoch_kernel_set& best() {
    static const epoch_kernel_set* kernels = kernels_for(best_runnable_path(epoch_kernels_built));
    return *kernels;
}

channel_pair window_range(const uint32_t* window, int length, uint32_t keep_bits) {
    return best().range(window, length, keep_bits);
}

void window_sums(const uint32_t* frames, const int64_t* starts, int count, int length, uint32_t keep_bits,
                 channel_pair* sums) {
    best().sums(frames, starts, count, length, keep_bits, sums);
}

void compress_dropouts(const uint64_t* keep_words, int64_t count, bool* last_kept, uint64_t* dropouts,
                       uint8_t* kept) {
    best().dropouts(keep_words, count, last_kept, dropouts, kept);
}
