/*
 * Turns kept frames into marker frames. The best runnable path is fixed on the first call, and a
 * path with no vector kernel falls back to the scalar loop from frame 0.
 */
#include "frames/frame_kernels.h"
#include "frames/frames.h"

// The vector paths are in the processor family's folder under src/arch.

void make_marker_frames_from(uint32_t* target, const uint32_t* source, int64_t begin, int64_t count) {
    for (int64_t i = begin; i < count; i++) {
        uint32_t frame = source[i] & MARKER_MASK;
        // Branch-free: the event bit shifted down gives 1, so 0 - 1 masked leaves MARKER_LEVEL,
        // and 0 without it. For example, 0x12340011 becomes 0x12343FFF.
        uint32_t event_level = (0u - ((frame & EVENT_FLAG) >> 4)) & MARKER_LEVEL;
        target[i] = frame | event_level;
    }
}

bool marker_built(vector_path path) { return path == path_scalar || marker_vector(path) != nullptr; }

void make_marker_frames_by(vector_path path, uint32_t* target, const uint32_t* source, int64_t count) {
    marker_kernel* kernel = marker_vector(path);
    if (kernel != nullptr) kernel(target, source, count);
    else make_marker_frames_from(target, source, 0, count);
}

void make_marker_frames(uint32_t* target, const uint32_t* source, int64_t count) {
    static const vector_path path = best_runnable_path(marker_built);
    make_marker_frames_by(path, target, source, count);
}
