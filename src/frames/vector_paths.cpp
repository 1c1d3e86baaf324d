/*
 * Takes the last path in preference order that is built and runnable, or scalar otherwise.
 */
#include "frames/vector_paths.h"

vector_path best_runnable_path(bool (*built)(vector_path path)) {
    vector_path best = path_scalar;
    for (vector_path path : ALL_VECTOR_PATHS)
        if (built(path) && processor_runs(path)) best = path;
    return best;
}
