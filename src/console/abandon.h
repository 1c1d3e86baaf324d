// The one way a failed run ends.
#pragma once

#include <initializer_list>

#include "platform/platform.h"

// Closes the given files in order (NO_FILE is skipped), waits for a key and
// ends the process with exit status 1.
[[noreturn]] void abandon_run(std::initializer_list<os_file> open_files);
