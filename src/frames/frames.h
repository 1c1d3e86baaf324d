// The frame stream: 32-bit little-endian frames, channel 1 in the low half
// and channel 2 in the high half, both signed 16-bit. Two bits of channel 1
// are flags. The input is read in pieces into small buffers allocated once,
// whatever its length.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "frames/vector_paths.h"
#include "platform/platform.h"

static_assert(std::endian::native == std::endian::little, "frames are used in their file byte order");

constexpr uint32_t KEEP_FLAG = 0x0001;
constexpr uint32_t EVENT_FLAG = 0x0010;
constexpr uint32_t MARKER_MASK = 0xFFFF0010;
constexpr uint32_t MARKER_LEVEL = 0x3FFF;

// ---------------------------------------------------------------- buffers

// Bytes asked of the input at a time: a piece. Large enough that system
// calls cost nothing, small enough that a piece is still in cache when it
// is filtered and written. Set before allocate_piece_buffers, to any size
// from 4 bytes on (the tests make it small).
constexpr size_t PIECE_BYTES = size_t{1} << 18;
extern size_t piece_bytes;

// Room before kept_frames for the kept frames of earlier pieces that an
// event's window still needs: the longest window's.
constexpr int64_t KEPT_HISTORY = 32768;
// Readable frames after every buffer's last frame, so a vector loop may
// load a whole block that ends past it.
constexpr int64_t FRAME_SLACK = 16;

// The current piece as read, then its kept frames, filtered in place
// (KEPT_HISTORY frames of room before them).
extern uint32_t* kept_frames;

// Allocates the piece buffers once; false when memory runs out.
bool allocate_piece_buffers();
// Makes the piece buffer's pages present before a run on one thread fills
// it: as many as a piece of an input of `input_bytes` (-1: unknown) takes.
void populate_piece_buffer(int64_t input_bytes);
void release_piece_buffers();

// ---------------------------------------------------------------- reading

// Starts reading an input: a regular file up to the length it has now, a
// pipe, FIFO or terminal (or a file of no length) to its end.
void start_reading(os_file input);

// Reads the next piece: returns the number of whole frames at *frames
// (kept_frames, which the caller may write over until the next read), 0 at
// the end of the input, -1 on a read error. A frame split between two reads
// is completed by the next one; one to three bytes at the end are ignored.
int64_t read_piece(const uint32_t** frames);

// Bytes read so far, and the length being read up to (-1 for a stream).
int64_t input_bytes_read();
int64_t input_length();

// ---------------------------------------------------------------- filter and markers

// Copies the frames with KEEP_FLAG among `count` frames at `source` to
// `target`, in order, by the best instruction set of this processor;
// returns how many. Up to FRAME_SLACK frames past the kept ones in
// `target` may be written over. In place when target <= source. With
// `keep_words`, also notes each frame's KEEP_FLAG there as bits: bit i % 64
// of word i / 64, the bits past the last frame 0.
int64_t keep_flagged(uint32_t* target, const uint32_t* source, int64_t count, uint64_t* keep_words = nullptr);

// The same by the instruction set `path`, which this build must have (see
// vector_paths.h) and this processor run: every one gives the same result.
typedef vector_path filter_path;
filter_path best_filter_path();
bool copy_kept_built(filter_path path);  // this build has the path
int64_t copy_kept(uint32_t* target, const uint32_t* source, int64_t count, filter_path path,
                  uint64_t* keep_words = nullptr);

// Writes the marker frames of `count` kept frames at `source` to `target`
// (which may be `source`): channel 1 becomes MARKER_LEVEL at event frames
// and 0 elsewhere, channel 2 is kept. By the best path for this processor,
// or by a given one that this build has and this processor runs.
void make_marker_frames(uint32_t* target, const uint32_t* source, int64_t count);
bool marker_built(vector_path path);
void make_marker_frames_by(vector_path path, uint32_t* target, const uint32_t* source, int64_t count);
