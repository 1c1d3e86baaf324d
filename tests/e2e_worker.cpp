// Statistics mode's worker thread seen from outside the tool: when the run
// starts one, a signal sent to that thread alone, and a signal while the
// marker frames wait on a pipe that nobody reads.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace {

// The name the tool gives its worker thread.
const char* const WORKER_NAME = "kordanix worker\n";

// The tool on `arguments` in `dir`, in a session of its own; KORDANIX_THREADS
// set to `threads`, or unset for nullptr; on the first `processors`
// processors only, or on those it has for 0.
pid_t start_tool(const temp_dir& dir, const std::vector<std::string>& arguments, const char* threads, int processors) {
    pid_t tool = fork();
    if (tool != 0) return tool;
    if (chdir(dir.path.c_str()) != 0 || setsid() < 0) _exit(127);
    if (threads == nullptr) unsetenv("KORDANIX_THREADS");
    else setenv("KORDANIX_THREADS", threads, 1);
    if (processors > 0) {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        for (int cpu = 0; cpu < processors; cpu++) CPU_SET(cpu, &allowed);
        if (sched_setaffinity(0, sizeof allowed, &allowed) != 0) _exit(126);
    }
    exec_tool_with(arguments);
}

// The thread ids of the process's worker threads, by name.
std::vector<pid_t> worker_threads(pid_t process) {
    std::vector<pid_t> found;
    std::string tasks = "/proc/" + std::to_string(process) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (folder == nullptr) return found;
    while (dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.') continue;
        if (read_file(tasks + "/" + entry->d_name + "/comm") == WORKER_NAME) found.push_back(atoi(entry->d_name));
    }
    closedir(folder);
    return found;
}

// Waits up to `seconds` for `done`; whether it came.
template <typename condition>
bool wait_for(condition done, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        usleep(5000);
    }
    return true;
}

// Kept frames, 0x0001 with a ramp on channel 2, an event on every tenth.
std::string kept_frames(int count) {
    std::vector<unsigned> frames;
    for (int i = 0; i < count; i++) frames.push_back(0x1u | (i % 10 == 0 ? 0x10u : 0u) | static_cast<unsigned>(i % 500) << 16);
    return frame_bytes(frames);
}

bool write_whole(int fd, const std::string& bytes) {
    return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// How the tool ended: its exit status, or 128 + the signal that ended it.
int ending_of(pid_t tool) {
    int status = 0;
    if (waitpid(tool, &status, 0) != tool) return -1;
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

const std::vector<std::string> FIFO_RUN = {"rec.fifo", "kept.raw", "marks.raw", "2", "3"};

// Without KORDANIX_THREADS, a statistics run has its worker when it may run
// on two processors and none on one. The worker starts before the first
// piece is read, so once that piece is in FILE_OUT it is there, or soon
// (it names itself once running), or never.
TEST(WorkerThread, StartsWhenTwoProcessorsMayRunAndOnlyThen) {
    ASSERT_GE(sysconf(_SC_NPROCESSORS_ONLN), 2) << "this test needs a machine of two processors";
    for (int processors : {1, 2}) {
        SCOPED_TRACE(std::to_string(processors) + " processors");
        temp_dir dir;
        ASSERT_EQ(mkfifo(dir.file("rec.fifo").c_str(), 0600), 0);
        pid_t tool = start_tool(dir, FIFO_RUN, nullptr, processors);
        ASSERT_GT(tool, 0);
        int fifo = open(dir.file("rec.fifo").c_str(), O_WRONLY);
        ASSERT_GE(fifo, 0);
        // More than a piece (the tool fills each piece it reads from a pipe).
        const int frames = 100000;
        ASSERT_TRUE(write_whole(fifo, kept_frames(frames)));
        EXPECT_TRUE(wait_for([&] { return file_size(dir.file("kept.raw")) > 0; }, 60));
        bool started = wait_for([&] { return !worker_threads(tool).empty(); }, 2);
        EXPECT_EQ(started, processors == 2);
        close(fifo);
        EXPECT_EQ(ending_of(tool), 0);
        EXPECT_EQ(file_size(dir.file("marks.raw")), 4 * frames);
    }
}

// A signal sent to the worker thread alone (tgkill), which blocks every
// signal, still ends the run by that signal, its outputs emptied: never
// left pending on the worker while the run goes on to "записано".
TEST(WorkerThread, ASignalSentToItAloneEndsTheRun) {
    temp_dir dir;
    ASSERT_EQ(mkfifo(dir.file("rec.fifo").c_str(), 0600), 0);
    pid_t tool = start_tool(dir, FIFO_RUN, "2", 0);
    ASSERT_GT(tool, 0);
    int fifo = open(dir.file("rec.fifo").c_str(), O_WRONLY);
    ASSERT_GE(fifo, 0);
    ASSERT_TRUE(write_whole(fifo, kept_frames(1000)));
    std::vector<pid_t> workers;
    ASSERT_TRUE(wait_for([&] { return (workers = worker_threads(tool)).size() == 1; }, 60));
    ASSERT_EQ(syscall(SYS_tgkill, tool, workers[0], SIGTERM), 0);
    // More of the recording, until the tool ends and the pipe breaks.
    signal(SIGPIPE, SIG_IGN);
    std::string more = kept_frames(50000);
    wait_for([&] { return !write_whole(fifo, more); }, 60);
    close(fifo);
    EXPECT_EQ(ending_of(tool), 128 + SIGTERM);
    EXPECT_EQ(file_size(dir.file("kept.raw")), 0);
    EXPECT_EQ(file_size(dir.file("marks.raw")), 0);
}

// FILE_OBN a pipe whose reader has stopped reading: the marker frames wait
// in a write that may never end. A pipe is never cut, so a signal need not
// wait for that write: the run ends at once, as on one thread, FILE_OUT
// emptied. (A write that is waited for is waited for a second.)
TEST(WorkerThread, AStalledMarkerPipeDoesNotHoldASignal) {
    for (const char* threads : {"1", "2"}) {
        SCOPED_TRACE(std::string("KORDANIX_THREADS=") + threads);
        temp_dir dir;
        write_file(dir.file("rec.raw"), kept_frames(4 << 20));
        ASSERT_EQ(mkfifo(dir.file("marks.fifo").c_str(), 0600), 0);
        int stalled = open(dir.file("marks.fifo").c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(stalled, 0);
        pid_t tool = start_tool(dir, {"rec.raw", "kept.raw", "marks.fifo", "2", "3"}, threads, 0);
        ASSERT_GT(tool, 0);
        // FILE_OUT grows until the marker frames can go nowhere.
        long long last = -1;
        ASSERT_TRUE(wait_for([&] {
            long long now = file_size(dir.file("kept.raw"));
            bool still = now > 0 && now == last;
            last = now;
            usleep(100000);
            return still;
        }, 60));
        auto signalled = std::chrono::steady_clock::now();
        ASSERT_EQ(kill(tool, SIGTERM), 0);
        int ending = ending_of(tool);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
        close(stalled);
        EXPECT_EQ(ending, 128 + SIGTERM);
        EXPECT_LT(seconds, 0.5);
        EXPECT_EQ(file_size(dir.file("kept.raw")), 0);
    }
}

}  // namespace
