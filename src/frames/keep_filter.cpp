#include "frames/frame_kernels.h"
#include "frames/frames.h"

// Every path is stable and works in place: the kept frames of a block are
// stored at the write position, which never passes the read position, and
// a block is loaded whole before anything is stored over it. The vector
// paths are in the processor family's folder under src/arch.

// The keep bits of frames begin to count - 1 (the bits below begin in its
// word are the vector path's), and 0 past them in the last word.
static void note_keep_bits(const uint32_t* source, int64_t begin, int64_t count, uint64_t* keep_words) {
    if (begin % 64 != 0) keep_words[begin / 64] &= (uint64_t{1} << (begin % 64)) - 1;
    for (int64_t i = begin; i < count; i++) {
        if (i % 64 == 0) keep_words[i / 64] = 0;
        keep_words[i / 64] |= uint64_t{source[i] & KEEP_FLAG} << (i % 64);
    }
}

int64_t copy_kept_from(uint32_t* target, const uint32_t* source, int64_t begin, int64_t count, int64_t kept,
                       uint64_t* keep_words) {
    if (keep_words != nullptr) note_keep_bits(source, begin, count, keep_words);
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

int64_t copy_kept(uint32_t* target, const uint32_t* source, int64_t count, filter_path path,
                  uint64_t* keep_words) {
    copy_kept_kernel* kernel = copy_kept_vector(path);
    if (kernel != nullptr) return kernel(target, source, count, keep_words);
    return copy_kept_from(target, source, 0, count, 0, keep_words);
}

int64_t keep_flagged(uint32_t* target, const uint32_t* source, int64_t count, uint64_t* keep_words) {
    static const filter_path path = best_filter_path();
    return copy_kept(target, source, count, path, keep_words);
}
