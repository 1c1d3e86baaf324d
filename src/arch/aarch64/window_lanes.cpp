// The accumulation lanes in NEON: the compiler's generic vectors, four
// registers per 16 lanes.
#include "stats/window_lanes_body.h"

static void add_window_lanes_neon(const uint32_t* frames, const int64_t* starts, int count, int first,
                                  lane_sums* sums) {
    add_window_lanes_generic(frames, starts, count, first, sums);
}

window_lanes_kernel* window_lanes_vector(vector_path path) {
    return path == path_neon ? add_window_lanes_neon : nullptr;
}
