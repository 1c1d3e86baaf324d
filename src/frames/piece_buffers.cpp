#include <cstdlib>

#include "frames/frames.h"

size_t piece_bytes = PIECE_BYTES;
uint32_t* kept_frames = nullptr;
static uint32_t* kept_block = nullptr;

// The reader reads each piece into the buffer it is given (reader.cpp).
void use_read_buffer(uint32_t* frames, size_t bytes);

static int64_t piece_frames() { return static_cast<int64_t>(piece_bytes / sizeof(uint32_t)) + 1; }

// One buffer: each piece is read into it, its kept frames are filtered in
// place and, on one thread, turned into marker frames in place once they
// are summed, so that a run touches no more memory than one piece's.
// Zero-filled, so the slack a vector loop may read past the last frame
// holds defined values.
bool allocate_piece_buffers() {
    release_piece_buffers();
    kept_block = static_cast<uint32_t*>(calloc(static_cast<size_t>(KEPT_HISTORY + piece_frames() + FRAME_SLACK),
                                               sizeof(uint32_t)));
    if (kept_block == nullptr) return false;
    kept_frames = kept_block + KEPT_HISTORY;
    use_read_buffer(kept_frames, piece_bytes);
    return true;
}

void populate_piece_buffer(int64_t input_bytes) {
    bool short_input = input_bytes >= 0 && static_cast<uint64_t>(input_bytes) < piece_bytes;
    populate_memory(kept_frames, short_input ? static_cast<size_t>(input_bytes) : piece_bytes);
}

void release_piece_buffers() {
    free(kept_block);
    kept_block = kept_frames = nullptr;
}
