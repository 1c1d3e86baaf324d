// The process entry: the arguments arrive as UTF-16 and are passed on as
// UTF-8, the encoding messages are composed in; files are opened by their
// UTF-16 names again, so no name is lost to a code page.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/platform.h"

// Arguments are taken as given: no wildcard expansion by the C runtime.
extern "C" {
int _dowildcard = 0;
}

// A command line holds at most 32767 UTF-16 units; each becomes at most 3
// bytes of UTF-8 (a surrogate pair, 2 units, becomes 4), and each argument
// ends with a zero.
constexpr int COMMAND_LINE_UNITS = 32768;
constexpr size_t ARGUMENT_BYTES = COMMAND_LINE_UNITS * 4;

static char argument_text[ARGUMENT_BYTES];
static char* arguments[COMMAND_LINE_UNITS + 1];

int wmain(int argc, wchar_t** wide_arguments) {
    size_t used = 0;
    int count = 0;
    for (; count < argc && count < COMMAND_LINE_UNITS; count++) {
        int size = WideCharToMultiByte(CP_UTF8, 0, wide_arguments[count], -1, argument_text + used,
                                       static_cast<int>(ARGUMENT_BYTES - used), nullptr, nullptr);
        if (size <= 0) break;
        arguments[count] = argument_text + used;
        used += static_cast<size_t>(size);
    }
    arguments[count] = nullptr;
    return run_kordanix(count, arguments);
}
