#include <cstdlib>

#include "frames/frames.h"

size_t piece_bytes = PIECE_BYTES;
uint32_t* kept_frames = nullptr;
uint32_t* marker_frames = nullptr;
static uint32_t* kept_block = nullptr;

// The piece buffer of the reader lives in reader.cpp; it asks for its own.
bool allocate_read_buffer(size_t bytes);
void release_read_buffer();

static int64_t piece_frames() { return static_cast<int64_t>(piece_bytes / sizeof(uint32_t)) + 1; }

// Zero-filled, so the slack a vector loop may read past the last frame
// holds defined values.
static uint32_t* allocate_frames(int64_t count) {
    return static_cast<uint32_t*>(calloc(static_cast<size_t>(count), sizeof(uint32_t)));
}

bool allocate_piece_buffers() {
    release_piece_buffers();
    kept_block = allocate_frames(KEPT_HISTORY + piece_frames() + FRAME_SLACK);
    marker_frames = allocate_frames(piece_frames() + FRAME_SLACK);
    if (kept_block == nullptr || marker_frames == nullptr || !allocate_read_buffer(piece_bytes)) {
        release_piece_buffers();
        return false;
    }
    kept_frames = kept_block + KEPT_HISTORY;
    return true;
}

void release_piece_buffers() {
    free(kept_block);
    free(marker_frames);
    release_read_buffer();
    kept_block = kept_frames = marker_frames = nullptr;
}
