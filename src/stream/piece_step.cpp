/*
 * Reads one piece, filters it into the caller's buffer and writes the kept frames, turning a
 * failed read or write into its stream_outcome.
 */
#include "stream/piece_step.h"

#include "frames/frames.h"

bool write_frames(os_file file, const uint32_t* frames, int64_t count) {
    return write_all(file, frames, static_cast<size_t>(count) * sizeof(uint32_t));
}

stream_outcome take_piece(os_file file_out, uint32_t* kept, uint64_t* keep_words, int64_t* kept_count,
                          int64_t* piece_frames) {
    *kept_count = -1;
    const uint32_t* piece = nullptr;
    int64_t count = read_piece(&piece);
    *piece_frames = count;
    if (count < 0) return stream_read_failed;
    if (count == 0) return stream_done;
    *kept_count = keep_flagged(kept, piece, count, keep_words);
    return write_frames(file_out, kept, *kept_count) ? stream_done : stream_out_failed;
}
