// The frames of the run, streamed: each piece of the input is filtered, its
// kept frames written to FILE_OUT, in statistics mode added to the sums,
// and its marker frames written to FILE_OBN.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "stream/piece_step.h"

// Streams the whole input. FILE_OBN is NO_FILE in filter mode. When FILE_OBN
// fails, FILE_OUT is still written to the end. *kept_total counts the kept
// frames.
stream_outcome stream_frames(os_file file_in, os_file file_out, os_file file_obn, bool statistics,
                             int64_t* kept_total);
