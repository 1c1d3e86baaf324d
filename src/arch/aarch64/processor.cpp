// AArch64: every such processor has NEON (Advanced SIMD).
#include "frames/vector_paths.h"

bool processor_runs(vector_path path) { return path == path_scalar || path == path_neon; }
