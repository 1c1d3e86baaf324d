// The accumulation's event scan: the kept frames with EVENT_FLAG, listed
// by position a block of 16 frames at a time, so the plain run batches
// their windows straight from the list.
#pragma once

#include <cstdint>

#include "frames/vector_paths.h"

constexpr int SCAN_BLOCK = 16;

// Appends offset + i to positions[*found] on, in order, for every frame i
// of the `count` at `frames` that has EVENT_FLAG, and adds their number to
// *found. `room` is the length of `positions`: a block of SCAN_BLOCK frames
// (or the last, shorter one) is scanned only while at least SCAN_BLOCK
// entries are free, and all of them may be written over. Returns the frames
// scanned: `count`, or the start of the first block that found no room (the
// caller empties the list and scans on from there). By the best path for
// this processor, or by a given one that this build has and this processor
// runs.
int64_t scan_events(const uint32_t* frames, int64_t count, int64_t offset, int64_t* positions, int* found,
                    int room);
bool event_scan_built(vector_path path);
int64_t scan_events_by(vector_path path, const uint32_t* frames, int64_t count, int64_t offset,
                       int64_t* positions, int* found, int room);

// The scalar scan from frame `begin` on (a block start): the scalar path,
// and the vector paths' last blocks.
int64_t scan_events_from(const uint32_t* frames, int64_t begin, int64_t count, int64_t offset,
                         int64_t* positions, int* found, int room);

constexpr int64_t QUIET_STRETCH = 4 * SCAN_BLOCK;

// The vector paths' loop: `quiet` tells a stretch of QUIET_STRETCH frames
// without an event, which is passed over on that one test (sparse events
// leave most stretches quiet), and `list_block` lists a block's events at
// `positions` and returns their number. Inlined into each vector kernel,
// where both are inlined in turn (they are compiled for its instruction
// set, this for none).
template <bool quiet(const uint32_t* frames), int list_block(const uint32_t* frames, int64_t offset,
                                                             int64_t* positions)>
__attribute__((always_inline)) inline int64_t scan_blocks(const uint32_t* frames, int64_t count, int64_t offset,
                                                          int64_t* positions, int* found, int room) {
    int listed = *found;
    int64_t i = 0;
    while (i + SCAN_BLOCK <= count && listed + SCAN_BLOCK <= room) {
        if (i + QUIET_STRETCH <= count && quiet(frames + i)) {
            i += QUIET_STRETCH;
            continue;
        }
        int64_t stretch_end = i + QUIET_STRETCH < count ? i + QUIET_STRETCH : count;
        for (; i + SCAN_BLOCK <= stretch_end && listed + SCAN_BLOCK <= room; i += SCAN_BLOCK)
            listed += list_block(frames + i, offset + i, positions + listed);
    }
    *found = listed;
    return scan_events_from(frames, i, count, offset, positions, found, room);
}

// The vector paths: each processor family's folder under src/arch returns
// those it has, or null.
typedef int64_t event_scan_kernel(const uint32_t* frames, int64_t count, int64_t offset, int64_t* positions,
                                  int* found, int room);
event_scan_kernel* event_scan_vector(vector_path path);
