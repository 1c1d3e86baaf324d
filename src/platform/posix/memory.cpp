// Fresh pages made present in one call (Linux 5.14 and later), not one
// fault at a time as the buffer is first written.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/platform.h"

void populate_memory(void* start, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    long page = sysconf(_SC_PAGESIZE);
    if (page <= 0) return;
    auto page_bytes = static_cast<uintptr_t>(page);
    uintptr_t first = (reinterpret_cast<uintptr_t>(start) + page_bytes - 1) & ~(page_bytes - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(page_bytes - 1);
    // An older kernel refuses the advice (EINVAL): the pages then come at
    // first touch, as without it.
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
    (void)start;
    (void)bytes;
#endif
}
