// Any other processor family: the scalar paths alone.
#include "frames/frame_kernels.h"
#include "stats/epoch_kernels.h"
#include "stats/event_scan.h"
#include "stats/window_lanes.h"

// Reports true for path_scalar alone, so every other path counts as not runnable on this processor
// family.
bool processor_runs(vector_path path) { return path == path_scalar; }

// Each lookup below ignores its path and returns nullptr, the same value the AArch64 and x86-64
// lookups give for a path they have no kernel for.
copy_kept_kernel* copy_kept_vector(vector_path) { return nullptr; }
marker_kernel* marker_vector(vector_path) { return nullptr; }
window_lanes_kernel* window_lanes_vector(vector_path) { return nullptr; }
window_squares_kernel* window_squares_vector(vector_path) { return nullptr; }
window_products_kernel* window_products_vector(vector_path, weight_size) { return nullptr; }
const epoch_kernel_set* epoch_kernels_vector(vector_path) { return nullptr; }
event_scan_kernel* event_scan_vector(vector_path) { return nullptr; }
