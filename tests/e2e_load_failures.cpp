// What a run that fails while the input streams leaves behind: no output
// that looks complete. Read errors and memory running out are made by a
// small preloaded library (fault_injection.cpp); a full disk by /dev/full
// and by a small tmpfs mounted for the test.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include "e2e_faults.h"
#include "e2e_support.h"

namespace {

// 4 MiB of frames, every other one kept, an event every 100: many pieces.
std::string recording(std::string* kept) {
    std::vector<unsigned> frames(1u << 20), flagged;
    for (unsigned i = 0; i < frames.size(); i++) {
        frames[i] = (i * 2654435761u & 0xFFFFFFEEu) | (i % 2) | (i % 100 == 1 ? 0x10u : 0u);
        if (frames[i] & 1) flagged.push_back(frames[i]);
    }
    *kept = frame_bytes(flagged);
    return frame_bytes(frames);
}

// The recording, and the outputs of an earlier run.
struct Streamed : testing::Test {
    temp_dir dir;
    std::string kept;
    void SetUp() override {
        write_file(dir.file("in.raw"), recording(&kept));
        write_file(dir.file("out.raw"), "an earlier run's frames");
        write_file(dir.file("obn.raw"), "an earlier run's markers");
    }
};

struct StreamFailures : Streamed {
    void SetUp() override {
        if (sanitized()) GTEST_SKIP() << "the fault library cannot be preloaded beside the sanitizer runtime";
        Streamed::SetUp();
    }
};

}  // namespace

// Reading the tool's own memory from offset 0 fails with an I/O error: a
// read error at the first read, before anything could be written.
TEST(LoadFailures, ReadErrorIsReportedAndNothingIsWritten) {
    temp_dir dir;
    tool_run run = run_tool(dir.path, {"/proc/self/mem", "out.raw", "obn.raw"});
    EXPECT_EQ(run.output, not_read("/proc/self/mem"));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(file_exists(dir.file("out.raw")));
    EXPECT_EQ(read_file(dir.file("out.raw")), "");
    EXPECT_EQ(read_file(dir.file("obn.raw")), "");
}

// The files of the options are emptied before the input streams, so a run
// that fails reading leaves none of an earlier run's results in them.
TEST_F(StreamFailures, ReadErrorLeavesTheOptionsFilesEmpty) {
    const char* const results[] = {"s.json", "p.svg", "t.csv"};
    for (const char* name : results) write_file(dir.file(name), "an earlier run's results");
    tool_run run = run_tool(dir.path,
                            {"--summary", "s.json", "--plot", "p.svg", "--table", "t.csv", "in.raw", "out.raw", "obn.raw",
                             "4", "4"},
                            "/dev/null", with_faults("KORDANIX_FAULT_READ_AFTER=1048577"));
    EXPECT_EQ(run.output, not_read("in.raw"));
    EXPECT_EQ(run.exit_status, 1);
    for (const char* name : results) {
        EXPECT_TRUE(file_exists(dir.file(name))) << name;
        EXPECT_EQ(read_file(dir.file(name)), "") << name;
    }
}

// Every output is guarded before the first is emptied: a signal that comes
// while an earlier run's FILE_OUT is being emptied leaves none of that
// run's other files behind.
TEST_F(StreamFailures, ASignalWhileTheOutputsAreEmptiedLeavesNoEarlierResults) {
    const char* const outputs[] = {"out.raw", "obn.raw", "s.json", "p.svg"};
    for (const char* name : outputs) write_file(dir.file(name), "an earlier run's results");
    tool_run run = run_tool(dir.path, {"--summary", "s.json", "--plot", "p.svg", "in.raw", "out.raw", "obn.raw", "4", "4"},
                            "/dev/null", with_faults("KORDANIX_FAULT_SIGNAL_IN_TRUNCATE=15"));
    EXPECT_EQ(run.exit_status, -1);
    for (const char* name : outputs) EXPECT_EQ(read_file(dir.file(name)), "") << name;
}

// A read error after a megabyte, in every mode: both outputs are left empty.
TEST_F(StreamFailures, ReadErrorInTheMiddleEmptiesTheOutputs) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"in.raw", "out.raw"}, std::vector<std::string>{"in.raw", "out.raw", "obn.raw"},
          std::vector<std::string>{"in.raw", "out.raw", "obn.raw", "128", "128"}}) {
        SCOPED_TRACE(arguments.size());
        tool_run run = run_tool(dir.path, arguments, "/dev/null", with_faults("KORDANIX_FAULT_READ_AFTER=1048577"));
        EXPECT_EQ(run.output, not_read("in.raw"));
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(read_file(dir.file("out.raw")), "");
        if (arguments.size() > 2) {
            EXPECT_EQ(read_file(dir.file("obn.raw")), "");
        }
        EXPECT_FALSE(file_exists(dir.file("stat.txt")));
    }
}

// The same fault without it: the library itself changes nothing.
TEST_F(StreamFailures, ReadFaultBeyondTheInputChangesNothing) {
    tool_run run = run_tool(dir.path, {"in.raw", "out.raw"}, "/dev/null", with_faults("KORDANIX_FAULT_READ_AFTER=99999999"));
    EXPECT_EQ(run.output, written(static_cast<long long>(kept.size() / 4)));
    EXPECT_TRUE(read_file(dir.file("out.raw")) == kept);
}

// An output that is a pipe keeps what it was sent before the failure.
TEST_F(StreamFailures, PipeOutputKeepsWhatItWasSent) {
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(system(("mkfifo '" + fifo + "' && (cat '" + fifo + "' > '" + dir.file("piped.raw") + "' &)").c_str()), 0);
    tool_run run = run_tool(dir.path, {"in.raw", "fifo"}, "/dev/null", with_faults("KORDANIX_FAULT_READ_AFTER=1048577"));
    EXPECT_EQ(run.output, not_read("in.raw"));
    usleep(200000);  // the reader drains the FIFO
    std::string piped = read_file(dir.file("piped.raw"));
    EXPECT_FALSE(piped.empty());
    EXPECT_TRUE(kept.starts_with(piped));
}

// The buffers cannot be allocated: "нет памяти" with FILE_OUT, the outputs
// left empty and no report made.
TEST_F(StreamFailures, NoMemoryNamesFileOut) {
    tool_run run = run_tool(dir.path, {"in.raw", "out.raw", "obn.raw", "1", "1"}, "/dev/null",
                            with_faults("KORDANIX_FAULT_CALLOC_FROM=65536"));
    EXPECT_EQ(run.output, "\nнет памяти out.raw\n");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(read_file(dir.file("out.raw")), "");
    EXPECT_FALSE(file_exists(dir.file("stat.txt")));
}

// ---------------------------------------------------------------- a disk that fills up

// A tmpfs of 1 MiB fills up while the 2 MiB of kept frames stream in.
struct FullDisk : Streamed {
    std::string small;
    bool mounted = false;
    void SetUp() override {
        Streamed::SetUp();
        small = dir.file("small");
        ASSERT_EQ(system(("mkdir '" + small + "'").c_str()), 0);
        if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
        mounted = true;
    }
    void TearDown() override {
        if (mounted) umount(small.c_str());
    }
};

TEST_F(FullDisk, FileOutRunningOutOfSpaceEmptiesBothOutputs) {
    tool_run run = run_tool(dir.path, {"in.raw", "small/out.raw", "small/obn.raw", "4", "4"});
    EXPECT_EQ(run.output, not_written("small/out.raw"));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(read_file(small + "/out.raw"), "");
    EXPECT_EQ(read_file(small + "/obn.raw"), "");
    EXPECT_FALSE(file_exists(dir.file("stat.txt")));
    // The space is free again: a small run on the same disk succeeds.
    write_file(dir.file("few.raw"), frame_bytes({1, 3, 5}));
    EXPECT_EQ(run_tool(dir.path, {"few.raw", "small/few-out.raw"}).output, written(3));
}

TEST_F(FullDisk, FileObnRunningOutOfSpaceLeavesFileOutComplete) {
    tool_run run = run_tool(dir.path, {"in.raw", "out.raw", "small/obn.raw", "4", "4"});
    EXPECT_EQ(run.output, not_written("small/obn.raw"));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_TRUE(read_file(dir.file("out.raw")) == kept);
    EXPECT_EQ(read_file(small + "/obn.raw"), "");
    EXPECT_FALSE(file_exists(dir.file("stat.txt")));
}

// ---------------------------------------------------------------- a file-size limit

// Under `ulimit -f`, a write beyond the limit fails (EFBIG) and is reported
// as a full disk is, never a silent death by SIGXFSZ that leaves shorter
// outputs. The limit is set in the test process around the run, so that
// the tool inherits it.
struct FileSizeLimit : Streamed {
    static constexpr rlim_t LIMIT = rlim_t{1} << 20;  // half the kept frames
    tool_run run_limited(const std::vector<std::string>& arguments) {
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limited = saved;
        limited.rlim_cur = LIMIT;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        tool_run run = run_tool(dir.path, arguments);
        setrlimit(RLIMIT_FSIZE, &saved);
        return run;
    }
};

TEST_F(FileSizeLimit, WriteBeyondTheLimitIsAWriteError) {
    struct limit_case {
        std::vector<std::string> arguments;
        std::string failed;                // the output named in the message
        std::vector<std::string> emptied;  // left with length 0
    } cases[] = {{{"in.raw", "out.raw"}, "out.raw", {"out.raw"}},
                 {{"in.raw", "out.raw", "obn.raw", "4", "4"}, "out.raw", {"out.raw", "obn.raw"}},
                 {{"in.raw", "/dev/null", "obn.raw"}, "obn.raw", {"obn.raw"}}};
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.arguments.size());
        tool_run run = run_limited(c.arguments);
        EXPECT_EQ(run.exit_status, 1) << "ended by a signal";
        EXPECT_EQ(run.output, not_written(c.failed));
        for (const std::string& name : c.emptied) EXPECT_EQ(read_file(dir.file(name)), "") << name;
        EXPECT_FALSE(file_exists(dir.file("stat.txt")));
    }
}
