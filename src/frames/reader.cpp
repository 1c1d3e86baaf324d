#include <cstring>

#include "frames/frames.h"

// The piece as read: whole frames from the buffer's start, so they are
// aligned. The buffer is the run's kept frames (piece_buffers.cpp), which
// the keep filter writes in place: the up to three bytes of a frame that
// the next read completes are set aside at once, not left after the whole
// frames.
static uint32_t* read_frames = nullptr;
static size_t read_capacity = 0;  // bytes, at least one frame
static char pending[sizeof(uint32_t)];
static size_t pending_bytes = 0;  // of a split frame, in `pending`

static os_file input_file = NO_FILE;
static int64_t length_to_read = -1;  // -1: read to the end
static int64_t bytes_read = 0;
static bool input_ended = false;

void use_read_buffer(uint32_t* frames, size_t bytes) {
    read_frames = frames;
    read_capacity = bytes < sizeof(uint32_t) ? sizeof(uint32_t) : bytes;
}

void start_reading(os_file input) {
    input_file = input;
    int64_t length = regular_file_length(input);
    length_to_read = length > 0 ? length : -1;  // a file of no length may still have content: read it to its end
    bytes_read = 0;
    pending_bytes = 0;
    input_ended = false;
}

// Bytes to ask for now: what fits the piece, but never past the length.
static size_t wanted_bytes(size_t filled) {
    size_t room = read_capacity - filled;
    if (length_to_read < 0) return room;
    auto left = static_cast<uint64_t>(length_to_read - bytes_read);
    return left < room ? static_cast<size_t>(left) : room;
}

// Fills the piece up to its capacity or the end of the input; false on a
// read error.
static bool fill_piece(size_t* filled) {
    char* bytes = reinterpret_cast<char*>(read_frames);
    while (!input_ended && *filled < read_capacity) {
        size_t wanted = wanted_bytes(*filled);
        int64_t got = wanted == 0 ? 0 : read_some(input_file, bytes + *filled, wanted);
        if (got < 0) return false;
        if (got == 0) input_ended = true;
        *filled += static_cast<size_t>(got);
        bytes_read += got;
    }
    return true;
}

int64_t read_piece(const uint32_t** frames) {
    // The bytes of a frame split by the last piece come first.
    char* bytes = reinterpret_cast<char*>(read_frames);
    memcpy(bytes, pending, pending_bytes);
    size_t filled = pending_bytes;
    if (!fill_piece(&filled)) return -1;
    pending_bytes = filled % sizeof(uint32_t);
    size_t whole_bytes = filled - pending_bytes;
    memcpy(pending, bytes + whole_bytes, pending_bytes);
    *frames = read_frames;
    return static_cast<int64_t>(whole_bytes / sizeof(uint32_t));
}

int64_t input_bytes_read() { return bytes_read; }
int64_t input_length() { return length_to_read; }
