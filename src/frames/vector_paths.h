// The instruction sets the vector kernels are written for. A build has the
// paths of the processor family it is built for (the build picks one folder
// under src/arch); of those, the tool runs the best that the processor it
// runs on supports. Every kernel also has a scalar path, which every build
// has and every processor runs.
#pragma once

enum vector_path { path_scalar, path_avx2, path_avx512, path_avx512_vnni, path_neon };

// The paths in order of preference: a later runnable path beats an earlier.
// path_avx512_vnni is the AVX-512 path with the fused multiply-add of
// 16-bit pairs (AVX-512 VNNI), for the kernels that gain by it.
constexpr vector_path ALL_VECTOR_PATHS[] = {path_scalar, path_avx2, path_avx512, path_avx512_vnni, path_neon};

// True when this processor runs `path`; always for the scalar path.
bool processor_runs(vector_path path);

// The best path that a kernel's build has (`built` says which) and this
// processor runs.
vector_path best_runnable_path(bool (*built)(vector_path path));
