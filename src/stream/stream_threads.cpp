#include "stream/stream_threads.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "frames/frames.h"
#include "stats/epochs.h"
#include "stats/shared_blocks.h"
#include "stats/stats.h"
#include "stream/piece_step.h"
#include "stream/progress.h"

// Three slots of two pieces: the worker sums one while the run's thread
// fills the next, and one more evens out pieces of uneven cost.
constexpr int SLOT_COUNT = 3;
constexpr int PIECES_PER_SLOT = 2;
// With --contiguous the run's thread notes each piece's keep flags in its
// slot as it filters it, and the worker notes the group's dropouts from
// them just before it sums the group.
static_assert(PIECES_PER_SLOT <= DROPOUT_PIECES_AHEAD);

// Each slot: KEPT_HISTORY frames of the window's history, the kept frames
// of its pieces, FRAME_SLACK frames after them; with --contiguous, each
// piece's keep flags as bits and how many frames it had.
static uint32_t* slot_blocks[SLOT_COUNT];
static uint32_t* slot_frames[SLOT_COUNT];
static int64_t slot_counts[SLOT_COUNT];
static bool dropouts_noted = false;
static int64_t keep_words_per_piece = 0;
static uint64_t* slot_keep_words[SLOT_COUNT];
// Whether the worker made the group's marker frames while its frames were
// still in its cache; published with groups_summed.
static bool slot_markers_made[SLOT_COUNT];
static int64_t slot_piece_frames[SLOT_COUNT][PIECES_PER_SLOT];
static int slot_pieces[SLOT_COUNT];

// Groups handed over, groups summed (their frames no longer needed for a
// window), and groups whose marker frames are made (in place) and written,
// after which the slot is free: slot group % SLOT_COUNT holds group
// `group`.
static std::atomic<int64_t> groups_filled{0};
static std::atomic<int64_t> groups_summed{0};
static std::atomic<int64_t> groups_written{0};
static std::atomic<bool> input_over{false};
static std::atomic<bool> run_abandoned{false};
static std::mutex handover_lock;
static std::condition_variable handover;

// The marker frames are made and written by whichever thread is free: the
// worker once it has summed their group and has no group to sum, or the
// run's thread while it waits for a slot (the worker is behind then, and
// its time is the run's). One group at a time and in order, by the thread
// that holds `marker_writer`.
static os_file markers_file = NO_FILE;
static std::atomic<bool> marker_writer{false};
static std::atomic<bool> markers_failed{false};

static void release_slots() {
    for (int slot = 0; slot < SLOT_COUNT; slot++) {
        free(slot_blocks[slot]);
        free(slot_keep_words[slot]);
        slot_blocks[slot] = nullptr;
        slot_keep_words[slot] = nullptr;
    }
}

static bool allocate_slots() {
    auto piece_frames = static_cast<int64_t>(piece_bytes / sizeof(uint32_t)) + 1;
    auto frames = static_cast<size_t>(KEPT_HISTORY + PIECES_PER_SLOT * piece_frames + FRAME_SLACK);
    keep_words_per_piece = piece_frames / 64 + 2;
    auto keep_words = static_cast<size_t>(dropouts_noted ? PIECES_PER_SLOT * keep_words_per_piece : 0);
    for (int slot = 0; slot < SLOT_COUNT; slot++) {
        slot_blocks[slot] = static_cast<uint32_t*>(calloc(frames, sizeof(uint32_t)));
        slot_keep_words[slot] = keep_words > 0 ? static_cast<uint64_t*>(calloc(keep_words, sizeof(uint64_t))) : nullptr;
        if (slot_blocks[slot] == nullptr || (keep_words > 0 && slot_keep_words[slot] == nullptr)) {
            release_slots();
            return false;
        }
        slot_frames[slot] = slot_blocks[slot] + KEPT_HISTORY;
    }
    return true;
}

// Each side first looks a while for the other's progress: a wait that ends
// this soon costs less than sleeping, and a side that sleeps needs waking.
constexpr int SPIN_LOOKS = 4000;

static void wait_until(bool (*ready)()) {
    for (int look = 0; look < SPIN_LOOKS; look++)
        if (ready()) return;
    std::unique_lock<std::mutex> lock(handover_lock);
    handover.wait(lock, ready);
}

// After a change the other side waits for: the lock orders it before the
// other's next look under the lock.
static void wake_other_side() {
    { std::lock_guard<std::mutex> lock(handover_lock); }
    handover.notify_all();
}

// ------------------------------------------------------------- the worker

static int64_t worker_group = 0;

static bool group_ready() {
    return groups_filled.load() > worker_group || input_over.load() || run_abandoned.load();
}

static bool markers_waiting() { return groups_summed.load() > groups_written.load(); }

// Makes and writes the marker frames of every group summed and not yet
// written, unless the other thread is writing them; true when this thread
// wrote any. A group summed while the other thread lets go is seen by one
// of the two: the one that lets go looks again.
static bool write_waiting_markers() {
    bool wrote = false;
    while (markers_waiting()) {
        if (marker_writer.exchange(true)) return wrote;
        for (int64_t group; (group = groups_written.load()) < groups_summed.load();) {
            int slot = static_cast<int>(group % SLOT_COUNT);
            if (markers_file != NO_FILE && !markers_failed.load()) {
                if (!slot_markers_made[slot])
                    make_marker_frames(slot_frames[slot], slot_frames[slot], slot_counts[slot]);
                markers_failed.store(!write_all(markers_file, slot_frames[slot],
                                                static_cast<size_t>(slot_counts[slot]) * sizeof(uint32_t)));
            }
            groups_written.store(group + 1);
            wrote = true;
        }
        marker_writer.store(false);
        wake_other_side();
    }
    return wrote;
}

// Notes the group's dropouts and sums its windows, leaving the history the
// next slot needs in front of it. With no group waiting to be summed, it
// makes the marker frames too, while the frames are in its cache.
static void sum_group(int slot) {
    for (int piece = 0; dropouts_noted && piece < slot_pieces[slot]; piece++)
        note_dropouts(slot_keep_words[slot] + piece * keep_words_per_piece, slot_piece_frames[slot][piece]);
    accumulate_piece(slot_frames[slot], slot_counts[slot], slot_frames[(slot + 1) % SLOT_COUNT]);
    slot_markers_made[slot] = false;
    if (markers_file != NO_FILE && groups_filled.load() == worker_group + 1) {
        make_marker_frames(slot_frames[slot], slot_frames[slot], slot_counts[slot]);
        slot_markers_made[slot] = true;
    }
}

static void run_worker() {
    for (worker_group = 0;; worker_group++) {
        wait_until(group_ready);
        if (run_abandoned.load() || groups_filled.load() == worker_group) return;
        sum_group(static_cast<int>(worker_group % SLOT_COUNT));
        pass_on_worker_signals();
        groups_summed.store(worker_group + 1);
        wake_other_side();
        // With the next group handed over, summing it comes first: the run's
        // thread writes the marker frames when it waits for a slot.
        if (groups_filled.load() == worker_group + 1) write_waiting_markers();
    }
}

bool start_stream_worker(os_file file_obn) {
    dropouts_noted = dropout_keep_words() != nullptr;
    if (!allocate_slots()) return false;
    markers_file = file_obn;
    marker_writer.store(false);
    markers_failed.store(false);
    worker_group = 0;
    groups_filled.store(0);
    groups_summed.store(0);
    groups_written.store(0);
    input_over.store(false);
    run_abandoned.store(false);
    share_blocks(wake_other_side);
    if (start_worker(run_worker)) return true;
    stop_sharing_blocks();
    release_slots();
    return false;
}

// ------------------------------------------------------- the run's thread

static int64_t run_group = 0;

static bool slot_free() { return run_group - groups_written.load() < SLOT_COUNT; }

// Marker frames to write, and no thread writing them; or blocks of the
// worker's batch to sum.
static bool slot_free_or_work_left() {
    return slot_free() || (markers_waiting() && !marker_writer.load()) || blocks_open();
}

// Until a slot is free, makes and writes the marker frames of the groups
// the worker has summed, and sums blocks of the batch it is summing: the
// worker is behind, and its time is the run's.
static void wait_for_slot() {
    while (!slot_free()) {
        if (write_waiting_markers() || help_sum_block()) continue;
        wait_until(slot_free_or_work_left);
    }
}

// The worker ends after the group it is summing, or once every group is;
// the marker frames of the groups summed and not yet written are made
// and written then.
static stream_outcome end_worker(stream_outcome outcome) {
    (outcome == stream_done ? input_over : run_abandoned).store(true);
    wake_other_side();
    join_worker();
    stop_sharing_blocks();
    if (outcome == stream_done) write_waiting_markers();
    release_slots();
    if (outcome == stream_done && markers_failed.load()) return stream_obn_failed;
    return outcome;
}

// Reads, filters and writes up to PIECES_PER_SLOT pieces into the slot:
// their kept frames in *count, false at the end of the input.
static bool fill_slot(int slot, os_file file_out, int64_t* count, stream_outcome* failure) {
    *count = 0;
    slot_pieces[slot] = 0;
    for (int piece = 0; piece < PIECES_PER_SLOT; piece++) {
        int64_t kept_count = 0;
        uint64_t* keep_words = dropouts_noted ? slot_keep_words[slot] + piece * keep_words_per_piece : nullptr;
        *failure = take_piece(file_out, slot_frames[slot] + *count, keep_words, &kept_count,
                              &slot_piece_frames[slot][piece]);
        if (*failure != stream_done || kept_count < 0) return false;
        slot_pieces[slot] = piece + 1;
        *count += kept_count;
        note_progress(input_bytes_read(), input_length());
    }
    return true;
}

stream_outcome stream_with_worker(os_file file_out, int64_t* kept_total) {
    for (run_group = 0;;) {
        wait_for_slot();
        int slot = static_cast<int>(run_group % SLOT_COUNT);
        int64_t count = 0;
        stream_outcome failure = stream_done;
        bool more = fill_slot(slot, file_out, &count, &failure);
        if (failure != stream_done) return end_worker(failure);
        *kept_total += count;
        // A group without kept frames changes no sum and writes no marker,
        // but its frames may make a dropout.
        if (count > 0 || (dropouts_noted && slot_pieces[slot] > 0)) {
            slot_counts[slot] = count;
            groups_filled.store(++run_group);
            wake_other_side();
        }
        if (!more) return end_worker(stream_done);
    }
}
