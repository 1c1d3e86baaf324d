// The inner loop of the accumulation: window positions added LANES at a
// time over a batch of events, in 32-bit lanes that stay in registers.
#pragma once

#include <cstdint>

#include "frames/vector_paths.h"

constexpr int LANES = 16;

struct lane_sums {
    int32_t total1[LANES];  // channel-1 samples
    int32_t total2[LANES];  // channel-2 samples
    int32_t minus1[LANES];  // minus the number of negative channel-1 samples
    int32_t minus2[LANES];
};

// For each of the `count` windows starting at frames + starts[e], adds the
// LANES frames from window position `first` on into `sums` (which start at
// zero). All LANES frames are read even where the window ends sooner, so
// the frames must have LANES - 1 readable frames of slack past any window.
// A batch of up to 65536 full-scale events cannot wrap a lane. By the best
// path for this processor, or by a given one that this build has and this
// processor runs.
void add_window_lanes(const uint32_t* frames, const int64_t* starts, int count, int first, lane_sums* sums);
bool window_lanes_built(vector_path path);
void add_window_lanes_by(vector_path path, const uint32_t* frames, const int64_t* starts, int count, int first,
                         lane_sums* sums);

// The vector paths: each processor family's folder under src/arch returns
// those it has, or null.
typedef void window_lanes_kernel(const uint32_t* frames, const int64_t* starts, int count, int first,
                                 lane_sums* sums);
window_lanes_kernel* window_lanes_vector(vector_path path);
