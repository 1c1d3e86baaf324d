// Windows makes a committed page present at its first touch, and the tool
// leaves it to do so.
#include "platform/platform.h"

void populate_memory(void*, size_t) {}
