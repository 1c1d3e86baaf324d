// The worker thread: a Windows thread, which the console control handler
// suspends with the run's thread before it cuts the outputs.
#include <bit>

#include "platform/platform.h"
#include "platform/windows/windows_platform.h"

static HANDLE worker = nullptr;
static void (*worker_body)() = nullptr;

int usable_processors() {
    DWORD_PTR process_mask = 0, system_mask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) || process_mask == 0) return 1;
    return std::popcount(static_cast<uint64_t>(process_mask));
}

static DWORD WINAPI run_worker(LPVOID) {
    worker_body();
    return 0;
}

bool start_worker(void (*body)()) {
    worker_body = body;
    worker = CreateThread(nullptr, 0, run_worker, nullptr, 0, nullptr);
    return worker != nullptr;
}

void join_worker() {
    WaitForSingleObject(worker, INFINITE);
    HANDLE ended = worker;
    worker = nullptr;
    CloseHandle(ended);
}

HANDLE worker_thread() { return worker; }

// The console's events reach the process, never one thread.
void pass_on_worker_signals() {}
