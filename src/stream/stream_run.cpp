#include "stream/stream_run.h"

#include <cstdlib>
#include <cstring>

#include "frames/frames.h"
#include "stats/epochs.h"
#include "stats/stats.h"
#include "stream/piece_step.h"
#include "stream/progress.h"
#include "stream/stream_threads.h"

// A recording of at most this many bytes is streamed before a second
// thread pays for its start (the thread, its slots and their memory): a
// study of many short recordings runs them on one thread each.
constexpr int64_t SHORT_INPUT_BYTES = 16 * static_cast<int64_t>(PIECE_BYTES);

// KORDANIX_THREADS=1 keeps the run on one thread, =2 gives statistics mode
// its worker whatever the processors and the input; otherwise it has one
// when the process may run on two processors or more and the input is not
// a short regular file.
static bool worker_wanted(bool statistics) {
    const char* threads = getenv("KORDANIX_THREADS");
    if (!statistics || (threads != nullptr && strcmp(threads, "1") == 0)) return false;
    if (threads != nullptr && strcmp(threads, "2") == 0) return true;
    bool short_input = input_length() >= 0 && input_length() <= SHORT_INPUT_BYTES;
    return !short_input && usable_processors() >= 2;
}

static stream_outcome stream_on_one_thread(os_file file_out, os_file file_obn, bool statistics,
                                           int64_t* kept_total) {
    bool markers_written = file_obn != NO_FILE;
    bool markers_failed = false;
    for (;;) {
        int64_t kept = 0, frames = 0;
        uint64_t* keep_words = statistics ? dropout_keep_words() : nullptr;
        stream_outcome step = take_piece(file_out, kept_frames, keep_words, &kept, &frames);
        if (step != stream_done) return step;
        if (kept < 0) break;
        *kept_total += kept;
        if (keep_words != nullptr) note_dropouts(keep_words, frames);
        if (statistics) accumulate_piece(kept_frames, kept);
        // In place: the sums are made and the history a window still needs
        // lies before kept_frames.
        if (markers_written) {
            make_marker_frames(kept_frames, kept_frames, kept);
            markers_written = write_frames(file_obn, kept_frames, kept);
            markers_failed = !markers_written;
        }
        note_progress(input_bytes_read(), input_length());
    }
    return markers_failed ? stream_obn_failed : stream_done;
}

stream_outcome stream_frames(os_file file_in, os_file file_out, os_file file_obn, bool statistics,
                             int64_t* kept_total) {
    *kept_total = 0;
    start_reading(file_in);
    start_progress();
    if (worker_wanted(statistics) && start_stream_worker(file_obn)) return stream_with_worker(file_out, kept_total);
    populate_piece_buffer(input_length());
    return stream_on_one_thread(file_out, file_obn, statistics, kept_total);
}
