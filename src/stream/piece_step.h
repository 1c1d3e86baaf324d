// The step of every piece, on one thread or two, and how streaming ends:
// what both the one-thread loop and the two threads build on.
#pragma once

#include <cstdint>

#include "platform/platform.h"

enum stream_outcome { stream_done, stream_read_failed, stream_out_failed, stream_obn_failed };

// Writes `count` frames to `file`; false when the write fails.
bool write_frames(os_file file, const uint32_t* frames, int64_t count);

// Reads the next piece, copies its kept frames to `kept` (and, with
// `keep_words`, their keep flags there as bits, for note_dropouts) and
// writes them to FILE_OUT. stream_done with their count in *kept_count (-1
// at the end of the input) and the piece's frames in *piece_frames, or how
// the step failed.
stream_outcome take_piece(os_file file_out, uint32_t* kept, uint64_t* keep_words, int64_t* kept_count,
                          int64_t* piece_frames);
