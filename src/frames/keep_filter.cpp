#include "frames/frame_kernels.h"
#include "frames/frames.h"

// Every path is stable and works in place: the kept frames of a block are
// stored at the write position, which never passes the read position, and
// a block is loaded whole before anything is stored over it. The vector
// paths are in the processor family's folder under src/arch.

int64_t copy_kept_from(uint32_t* target, const uint32_t* source, int64_t begin, int64_t count, int64_t kept) {
    // Branch-free: always store, advance only past a kept frame.
    for (int64_t i = begin; i < count; i++) {
        uint32_t frame = source[i];
        target[kept] = frame;
        kept += frame & KEEP_FLAG;
    }
    return kept;
}

bool copy_kept_built(filter_path path) { return path == path_scalar || copy_kept_vector(path) != nullptr; }

filter_path best_filter_path() { return best_runnable_path(copy_kept_built); }

int64_t copy_kept(uint32_t* target, const uint32_t* source, int64_t count, filter_path path) {
    copy_kept_kernel* kernel = copy_kept_vector(path);
    if (kernel != nullptr) return kernel(target, source, count);
    return copy_kept_from(target, source, 0, count, 0);
}

int64_t keep_flagged(uint32_t* target, const uint32_t* source, int64_t count) {
    static const filter_path path = best_filter_path();
    return copy_kept(target, source, count, path);
}
