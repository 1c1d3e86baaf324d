// Preparing the process on Windows before the run opens any file.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/platform.h"
#include "platform/windows/windows_platform.h"

// A closed pipe is a write error (ERROR_NO_DATA) on Windows, never a
// signal, and a handle the run opens never takes the place of a missing
// standard one: neither needs preparing here.
void start_platform() {
    // A drive without a medium fails the open instead of asking the user.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    select_redirected_encoding();
    open_console_input();
}
