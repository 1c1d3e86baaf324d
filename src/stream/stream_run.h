// The frames of the run, streamed: each piece of the input is filtered, its
// kept frames written to FILE_OUT, in statistics mode added to the sums,
// and its marker frames written to FILE_OBN.
#pragma once

#include <cstdint>

#include "platform/platform.h"

enum stream_outcome { stream_done, stream_read_failed, stream_out_failed, stream_obn_failed };

// The step of every piece, on one thread or two: reads the next piece,
// copies its kept frames to `kept` (and, with `keep_words`, their keep
// flags there as bits, for note_dropouts) and writes them to FILE_OUT.
// stream_done with their count in *kept_count (-1 at the end of the input)
// and the piece's frames in *piece_frames, or how the step failed.
stream_outcome take_piece(os_file file_out, uint32_t* kept, uint64_t* keep_words, int64_t* kept_count,
                          int64_t* piece_frames);

// Streams the whole input. FILE_OBN is NO_FILE in filter mode. When FILE_OBN
// fails, FILE_OUT is still written to the end. *kept_total counts the kept
// frames.
stream_outcome stream_frames(os_file file_in, os_file file_out, os_file file_obn, bool statistics,
                             int64_t* kept_total);
