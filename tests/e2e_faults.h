// Faults made on demand by the library the tests preload into the tool
// (fault_injection.cpp).
#pragma once

#include <string>
#include <vector>

// The environment that preloads the library and sets one of its faults.
inline std::vector<std::string> with_faults(const std::string& fault) {
    return {"LD_PRELOAD=" KORDANIX_FAULT_LIBRARY, fault};
}

// The library cannot be preloaded beside the sanitizers' runtimes (its
// calloc runs before theirs is ready).
inline bool sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#endif
#endif
    return false;
}
