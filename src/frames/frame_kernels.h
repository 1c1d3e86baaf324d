// The vector kernels of the keep filter and the marker transform. Each
// processor family's folder under src/arch returns those it has for a path,
// or null; the scalar kernels here are the fallback and do their tails.
#pragma once

#include <cstdint>

#include "frames/vector_paths.h"

// Copies the kept frames among `count` at `source` to `target`, in order;
// returns how many. May store whole vector blocks past the last kept frame:
// up to FRAME_SLACK frames, and within the `count` frames from `target` on.
// With `keep_words` (or null), also sets bit i % 64 of keep_words[i / 64]
// to frame i's KEEP_FLAG, and the bits past the last frame to 0 (the vector
// paths store their blocks' masks there, in the processor's little-endian
// order).
typedef int64_t copy_kept_kernel(uint32_t* target, const uint32_t* source, int64_t count, uint64_t* keep_words);
copy_kept_kernel* copy_kept_vector(vector_path path);

// Writes the marker frames of `count` frames at `source` to `target`.
typedef void marker_kernel(uint32_t* target, const uint32_t* source, int64_t count);
marker_kernel* marker_vector(vector_path path);

// The scalar loops, from frame `begin` on, with `kept` frames kept so far.
int64_t copy_kept_from(uint32_t* target, const uint32_t* source, int64_t begin, int64_t count, int64_t kept,
                       uint64_t* keep_words);
void make_marker_frames_from(uint32_t* target, const uint32_t* source, int64_t begin, int64_t count);
