#include <cstdlib>
#include <cstring>

#include "frames/frames.h"

uint32_t* frame_buffer = nullptr;
int64_t kept_count = 0;
static size_t frame_capacity = 0;  // frames asked for, not counting the slack

static bool fits(size_t count) { return count <= SIZE_MAX / sizeof(uint32_t) - FRAME_SLACK; }

// One zero-filled block from the C library, which every platform has.
bool allocate_frames(size_t count) {
    if (count == 0) return true;
    if (!fits(count)) return false;
    void* block = calloc(count + FRAME_SLACK, sizeof(uint32_t));
    if (block == nullptr) return false;
    frame_buffer = static_cast<uint32_t*>(block);
    frame_capacity = count;
    return true;
}

// The frames added by growing are zero-filled too.
bool grow_frames(size_t count) {
    if (frame_buffer == nullptr) return allocate_frames(count);
    if (!fits(count)) return false;
    void* block = realloc(frame_buffer, (count + FRAME_SLACK) * sizeof(uint32_t));
    if (block == nullptr) return false;
    frame_buffer = static_cast<uint32_t*>(block);
    if (count > frame_capacity)
        memset(frame_buffer + frame_capacity + FRAME_SLACK, 0, (count - frame_capacity) * sizeof(uint32_t));
    frame_capacity = count;
    return true;
}

void release_frames() {
    free(frame_buffer);
    frame_buffer = nullptr;
    frame_capacity = 0;
}
