// Outputs being written, cut to length 0 when Ctrl+C, Ctrl+Break or the
// console closing ends the process: an interrupted run leaves no shorter
// output that looks complete.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/platform.h"
#include "platform/windows/windows_platform.h"

constexpr int GUARD_SLOTS = 16;

// Read by the control handler, which the system runs on a thread of its
// own once the run's thread is stopped.
static HANDLE guarded[GUARD_SLOTS];
static int guarded_count = 0;
static HANDLE run_thread = nullptr;

// Returns once the thread has stopped (GetThreadContext waits for the
// suspension), so that it writes nothing after the cut.
static void stop_thread(HANDLE thread) {
    if (thread == nullptr || SuspendThread(thread) == static_cast<DWORD>(-1)) return;
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    GetThreadContext(thread, &context);
}

static void cut(HANDLE file) {
    LARGE_INTEGER start{};
    if (SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) SetEndOfFile(file);
}

// The next handler, the system's own, then ends the process as it would
// have without the tool, with the same exit code. Ctrl+C ignored when the
// tool started never reaches a handler.
static BOOL WINAPI cut_outputs(DWORD) {
    stop_thread(run_thread);
    stop_thread(worker_thread());
    for (HANDLE file : guarded)
        if (file != nullptr) cut(file);
    return FALSE;
}

static void start_guarding() {
    if (run_thread == nullptr)
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &run_thread,
                        THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, 0);
    SetConsoleCtrlHandler(cut_outputs, TRUE);
}

void guard_output(os_file file) {
    HANDLE handle = reinterpret_cast<HANDLE>(file);
    if (GetFileType(handle) != FILE_TYPE_DISK) return;
    for (HANDLE& slot : guarded)
        if (slot == nullptr) {
            if (guarded_count++ == 0) start_guarding();
            slot = handle;
            return;
        }
}

void release_output(os_file file) {
    for (HANDLE& slot : guarded)
        if (slot == reinterpret_cast<HANDLE>(file)) {
            slot = nullptr;
            if (--guarded_count == 0) SetConsoleCtrlHandler(cut_outputs, FALSE);
            return;
        }
}

void release_outputs() {
    for (HANDLE& slot : guarded) slot = nullptr;
    if (guarded_count > 0) SetConsoleCtrlHandler(cut_outputs, FALSE);
    guarded_count = 0;
}
