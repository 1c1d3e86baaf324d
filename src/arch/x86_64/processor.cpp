// x86-64: AVX2 and AVX-512 paths, chosen by what the processor reports;
// the AVX-512 path also works on 16-bit halves (AVX-512BW), and its VNNI
// variant fuses their multiply-adds.
#include "frames/vector_paths.h"

bool processor_runs(vector_path path) {
    __builtin_cpu_init();
    switch (path) {
    case path_scalar: return true;
    case path_avx2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
    case path_avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi2");
    case path_avx512_vnni: return processor_runs(path_avx512) && __builtin_cpu_supports("avx512vnni");
    default: return false;
    }
}
