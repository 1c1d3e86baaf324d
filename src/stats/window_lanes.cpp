#include "stats/window_lanes.h"

// The scalar path, one frame at a time; the vector paths are in the
// processor family's folder under src/arch.
static void add_window_lanes_scalar(const uint32_t* frames, const int64_t* starts, int count, int first,
                                    lane_sums* sums) {
    *sums = lane_sums{};
    for (int e = 0; e < count; e++) {
        const uint32_t* window = frames + starts[e] + first;
        for (int lane = 0; lane < LANES; lane++) {
            auto a = static_cast<int16_t>(window[lane] & 0xFFFF);
            auto b = static_cast<int16_t>(window[lane] >> 16);
            sums->total1[lane] += a;
            sums->total2[lane] += b;
            sums->minus1[lane] -= a < 0;
            sums->minus2[lane] -= b < 0;
        }
    }
}

bool window_lanes_built(vector_path path) { return path == path_scalar || window_lanes_vector(path) != nullptr; }

void add_window_lanes_by(vector_path path, const uint32_t* frames, const int64_t* starts, int count, int first,
                         lane_sums* sums) {
    window_lanes_kernel* kernel = window_lanes_vector(path);
    if (kernel != nullptr) kernel(frames, starts, count, first, sums);
    else add_window_lanes_scalar(frames, starts, count, first, sums);
}

void add_window_lanes(const uint32_t* frames, const int64_t* starts, int count, int first, lane_sums* sums) {
    static const vector_path path = best_runnable_path(window_lanes_built);
    add_window_lanes_by(path, frames, starts, count, first, sums);
}
