// The vector paths a kernel has in this build and this processor runs: each
// is tested against the scalar path of the same kernel.
#pragma once

#include <string>
#include <vector>

#include "frames/vector_paths.h"

inline std::vector<vector_path> runnable_paths(bool (*built)(vector_path path)) {
    std::vector<vector_path> paths;
    for (vector_path path : ALL_VECTOR_PATHS)
        if (built(path) && processor_runs(path)) paths.push_back(path);
    return paths;
}

inline std::string path_name(vector_path path) {
    switch (path) {
    case path_scalar: return "scalar";
    case path_avx2: return "avx2";
    case path_avx512: return "avx512";
    case path_avx512_vnni: return "avx512-vnni";
    case path_neon: return "neon";
    }
    return "path " + std::to_string(static_cast<int>(path));
}
