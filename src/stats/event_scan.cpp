#include "stats/event_scan.h"

#include <bit>

#include "frames/frames.h"

// Bit i set when frame i of the 16 from `frames` on has EVENT_FLAG. Events
// are rare in most recordings: one OR over the 16 frames (a few vector
// instructions) skips a quiet stretch at memory speed, and the mask walks
// the events of a busy one without testing any frame twice.
static uint32_t event_mask_16(const uint32_t* frames) {
    uint32_t any = 0;
    for (int i = 0; i < SCAN_BLOCK; i++) any |= frames[i];
    if ((any & EVENT_FLAG) == 0) return 0;
    uint32_t mask = 0;
    for (int i = 0; i < SCAN_BLOCK; i++) mask |= ((frames[i] & EVENT_FLAG) >> 4) << i;
    return mask;
}

int64_t scan_events_from(const uint32_t* frames, int64_t begin, int64_t count, int64_t offset,
                         int64_t* positions, int* found, int room) {
    int64_t i = begin;
    for (; i + SCAN_BLOCK <= count; i += SCAN_BLOCK) {
        if (*found + SCAN_BLOCK > room) return i;
        for (uint32_t mask = event_mask_16(frames + i); mask != 0; mask &= mask - 1)
            positions[(*found)++] = offset + i + std::countr_zero(mask);
    }
    if (i == count) return i;
    if (*found + SCAN_BLOCK > room) return i;
    for (; i < count; i++)
        if ((frames[i] & EVENT_FLAG) != 0) positions[(*found)++] = offset + i;
    return count;
}

bool event_scan_built(vector_path path) { return path == path_scalar || event_scan_vector(path) != nullptr; }

int64_t scan_events_by(vector_path path, const uint32_t* frames, int64_t count, int64_t offset,
                       int64_t* positions, int* found, int room) {
    event_scan_kernel* kernel = event_scan_vector(path);
    if (kernel != nullptr) return kernel(frames, count, offset, positions, found, room);
    return scan_events_from(frames, 0, count, offset, positions, found, room);
}

int64_t scan_events(const uint32_t* frames, int64_t count, int64_t offset, int64_t* positions, int* found,
                    int room) {
    static const vector_path path = best_runnable_path(event_scan_built);
    return scan_events_by(path, frames, count, offset, positions, found, room);
}
