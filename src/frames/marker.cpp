#include "frames/frames.h"

void make_marker_frames(uint32_t* target, const uint32_t* source, int64_t count) {
    for (int64_t i = 0; i < count; i++) {
        uint32_t frame = source[i] & MARKER_MASK;
        uint32_t event_level = (0u - ((frame & EVENT_FLAG) >> 4)) & MARKER_LEVEL;
        target[i] = frame | event_level;
    }
}
