// The tool as scripts and pipelines use it: what it does when standard
// output is one of its own files or a pipe, when its standard streams are
// closed, when an output's reader has gone, in locales of other encodings,
// and with --help and --version.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e_support.h"

namespace {

const std::string INPUT = frame_bytes({0xFFFF0001, 0x00000010, 0x12340003, 0x00010011, 0x7FFF0000});
const std::string KEPT = frame_bytes({0xFFFF0001, 0x12340003, 0x00010011});
const std::string MARKS = frame_bytes({0xFFFF0000, 0x12340000, 0x00013FFF});

// How the tool's standard streams are set up: a descriptor to use as it
// is, or CLOSED.
constexpr int CLOSED = -1;
struct streams {
    int input = CLOSED;
    int output = CLOSED;
    int errors = CLOSED;
};

// Runs the tool in `directory` with exactly the given standard streams;
// returns its wait status.
int run_with_streams(const std::string& directory, const std::vector<std::string>& arguments, streams fds) {
    pid_t child = fork();
    if (child == 0) {
        setsid();
        // Move the chosen descriptors out of the way, then into place.
        int chosen[3] = {fds.input, fds.output, fds.errors};
        for (int& fd : chosen)
            if (fd != CLOSED) fd = fcntl(fd, F_DUPFD_CLOEXEC, 10);
        for (int target = 0; target < 3; target++) {
            if (chosen[target] == CLOSED) close(target);
            else dup2(chosen[target], target);
        }
        if (chdir(directory.c_str()) != 0) _exit(126);
        alarm(RUN_TIME_LIMIT);
        exec_tool_with(arguments);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

std::string read_all(int fd) {
    std::string text;
    char chunk[4096];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(got));
    return text;
}

struct Scripts : testing::Test {
    temp_dir dir;
    void SetUp() override { write_file(dir.file("in.raw"), INPUT); }
    int open_file(const std::string& name, int flags) {
        int fd = open(dir.file(name).c_str(), flags | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0) << name;
        return fd;
    }
};

// ---------------------------------------------------------------- messages kept out of the data

// Standard output is FILE_OUT, redirected to a file: the file holds exactly
// the kept frames and the count goes to standard error.
TEST_F(Scripts, StandardOutputAsFileOutIntoAFile) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"in.raw", "/dev/stdout"}, std::vector<std::string>{"in.raw", "/dev/stdout", "m.raw"},
          std::vector<std::string>{"in.raw", "/dev/stdout", "m.raw", "1", "1"}}) {
        SCOPED_TRACE(arguments.size());
        int out = open_file("kept.raw", O_WRONLY | O_CREAT | O_TRUNC);
        int err = open_file("errors.txt", O_WRONLY | O_CREAT | O_TRUNC);
        int status = run_with_streams(dir.path, arguments, {CLOSED, out, err});
        close(out);
        close(err);
        EXPECT_EQ(exit_code(status), 0);
        EXPECT_EQ(read_file(dir.file("kept.raw")), KEPT);
        EXPECT_EQ(read_file(dir.file("errors.txt")), written(3));
    }
}

// Standard output is FILE_OUT or FILE_OBN and a pipe: the next program of
// the pipeline reads exactly the frames.
TEST_F(Scripts, StandardOutputAsAnOutputIntoAPipe) {
    struct pipe_case {
        std::vector<std::string> arguments;
        std::string piped;
    } cases[] = {{{"in.raw", "/dev/stdout"}, KEPT},
                 {{"in.raw", "kept.raw", "/dev/stdout"}, MARKS},
                 {{"in.raw", "kept.raw", "/dev/stdout", "0", "1"}, MARKS}};
    for (const pipe_case& c : cases) {
        SCOPED_TRACE(c.arguments.size());
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        int err = open_file("errors.txt", O_WRONLY | O_CREAT | O_TRUNC);
        // The pipe holds far more than these few frames, so the tool never
        // blocks before the test reads.
        int status = run_with_streams(dir.path, c.arguments, {CLOSED, ends[1], err});
        close(ends[1]);
        close(err);
        EXPECT_EQ(read_all(ends[0]), c.piped);
        close(ends[0]);
        EXPECT_EQ(exit_code(status), 0);
        EXPECT_EQ(read_file(dir.file("errors.txt")), written(3));
    }
}

// Standard output appends to the recording itself: the recording keeps its
// bytes and the count goes to standard error.
TEST_F(Scripts, StandardOutputAppendingToTheInput) {
    int out = open_file("in.raw", O_WRONLY | O_APPEND);
    int err = open_file("errors.txt", O_WRONLY | O_CREAT | O_TRUNC);
    int status = run_with_streams(dir.path, {"in.raw", "kept.raw"}, {CLOSED, out, err});
    close(out);
    close(err);
    EXPECT_EQ(exit_code(status), 0);
    EXPECT_EQ(read_file(dir.file("in.raw")), INPUT);
    EXPECT_EQ(read_file(dir.file("kept.raw")), KEPT);
    EXPECT_EQ(read_file(dir.file("errors.txt")), written(3));
}

// A failure message is kept out of the data too.
TEST_F(Scripts, FailureMessageWithStandardOutputAsTheInput) {
    int out = open_file("in.raw", O_WRONLY | O_APPEND);
    int err = open_file("errors.txt", O_WRONLY | O_CREAT | O_TRUNC);
    int status = run_with_streams(dir.path, {"in.raw", "kept.raw", "m.raw", "1", "129"}, {CLOSED, out, err});
    close(out);
    close(err);
    EXPECT_EQ(exit_code(status), 1);
    EXPECT_EQ(read_file(dir.file("in.raw")), INPUT);
    EXPECT_EQ(read_file(dir.file("errors.txt")), "ofs_after 0-128");
}

// ---------------------------------------------------------------- closed standard streams

// Started with standard input and output closed, the outputs still take
// only frames; the messages go nowhere.
TEST_F(Scripts, ClosedStandardStreamsNeverBecomeAnOutput) {
    struct closed_case {
        const char* label;
        std::vector<std::string> arguments;
        int exit_status;
        std::string kept;
    } cases[] = {{"success", {"in.raw", "kept.raw", "m.raw"}, 0, KEPT},
                 {"refused_markers", {"in.raw", "kept.raw", "nodir/m.raw"}, 1, ""},
                 {"refused_offsets", {"in.raw", "kept.raw", "m.raw", "x", "1"}, 1, ""}};
    for (const closed_case& c : cases) {
        SCOPED_TRACE(c.label);
        unlink(dir.file("kept.raw").c_str());
        int err = open_file("errors.txt", O_WRONLY | O_CREAT | O_TRUNC);
        int status = run_with_streams(dir.path, c.arguments, {CLOSED, CLOSED, err});
        close(err);
        EXPECT_EQ(exit_code(status), c.exit_status);
        EXPECT_EQ(read_file(dir.file("kept.raw")), c.kept);
        EXPECT_EQ(read_file(dir.file("errors.txt")), "");
    }
    // All three closed.
    unlink(dir.file("kept.raw").c_str());
    EXPECT_EQ(exit_code(run_with_streams(dir.path, {"in.raw", "kept.raw"}, {CLOSED, CLOSED, CLOSED})), 0);
    EXPECT_EQ(read_file(dir.file("kept.raw")), KEPT);
}

// ---------------------------------------------------------------- a reader that has gone

// An output that is a pipe nobody reads any more is a write error: reported,
// status 1, never a silent death by a signal.
TEST_F(Scripts, OutputPipeWithoutAReaderIsAWriteError) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"in.raw", "/dev/stdout"}, std::vector<std::string>{"in.raw", "kept.raw", "/dev/stdout"},
          std::vector<std::string>{"in.raw", "kept.raw", "/dev/stdout", "1", "1"}}) {
        SCOPED_TRACE(arguments.size());
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        close(ends[0]);
        int err = open_file("errors.txt", O_WRONLY | O_CREAT | O_TRUNC);
        int status = run_with_streams(dir.path, arguments, {CLOSED, ends[1], err});
        close(ends[1]);
        close(err);
        EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(exit_code(status), 1);
        EXPECT_EQ(read_file(dir.file("errors.txt")), not_written("/dev/stdout"));
    }
}

// ---------------------------------------------------------------- --help and --version

TEST_F(Scripts, HelpAndVersionAnswerAndSucceed) {
    tool_run help = run_tool(dir.path, {"--help"});
    EXPECT_EQ(help.exit_status, 0);
    // The usage text, then the options.
    EXPECT_TRUE(help.output.starts_with(USAGE)) << help.output;
    for (const char* option : {"--summary FILE", "--plot FILE", "--rate HZ", "--merge", "SUMMARY..."})
        EXPECT_NE(help.output.find(option, strlen(USAGE)), std::string::npos) << option;
    tool_run version = run_tool(dir.path, {"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_TRUE(version.output.starts_with("kordanix ")) << version.output;
    EXPECT_EQ(std::count(version.output.begin(), version.output.end(), '\n'), 1) << version.output;
    EXPECT_TRUE(version.output.ends_with("\n"));
    // Not alone, or any other single argument: the usage text and status 1.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help", "a", "b", "c"}, std::vector<std::string>{"-h"},
          std::vector<std::string>{"in.raw"}}) {
        tool_run other = run_tool(dir.path, arguments);
        EXPECT_EQ(other.exit_status, 1);
        EXPECT_EQ(other.output, USAGE);
    }
    EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{"in.raw"});
}

// ---------------------------------------------------------------- paths at the message limit

// "\nне открыт " is 11 characters, so the path's character 1013 is the last
// one shown. A byte that starts a character whose continuation is missing
// counts as one character, and the byte after it is not taken along.
TEST_F(Scripts, InvalidUtf8AtTheMessageLimit) {
    std::string path = std::string(1012, 'p') + "\xD0\xD0\xB6" + "tail";
    tool_run run = run_tool(dir.path, {path, "out.raw"}, "/dev/null", {"LC_ALL=C.UTF-8"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.output, "\nне открыт " + std::string(1012, 'p') + "\xD0");
}

// ---------------------------------------------------------------- single-byte Cyrillic locales

// Locales made for the test with localedef, so the test does not depend on
// what the machine has installed.
struct Locales : Scripts {
    temp_dir locales;
    bool make_locale(const std::string& name, const std::string& charmap) {
        std::string command = "localedef -i ru_RU -f " + charmap + " -c '" + locales.file(name) + "' >/dev/null 2>&1";
        return system(command.c_str()) == 0 || file_exists(locales.file(name) + "/LC_CTYPE");
    }
};

TEST_F(Locales, MessagesAreInTheLocalesEncoding) {
    struct locale_case {
        const char* name;
        const char* charmap;
        std::string written_3;  // "\nзаписано 3\n" in that encoding
        std::string not_opened_m;
    } cases[] = {
        {"ru_RU.KOI8-R", "KOI8-R", "\n\xDA\xC1\xD0\xC9\xD3\xC1\xCE\xCF 3\n", "\n\xCE\xC5 \xCF\xD4\xCB\xD2\xD9\xD4 m\n"},
        {"ru_RU.CP866", "IBM866", "\n\xA7\xA0\xAF\xA8\xE1\xA0\xAD\xAE 3\n", "\n\xAD\xA5 \xAE\xE2\xAA\xE0\xEB\xE2 m\n"},
        {"ru_RU.CP1251", "CP1251", "\n\xE7\xE0\xEF\xE8\xF1\xE0\xED\xEE 3\n", "\n\xED\xE5 \xEE\xF2\xEA\xF0\xFB\xF2 m\n"},
    };
    for (const locale_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(make_locale(c.name, c.charmap)) << "localedef could not make " << c.name;
        std::vector<std::string> environment{"LOCPATH=" + locales.path, std::string("LC_ALL=") + c.name};
        tool_run done = run_tool(dir.path, {"in.raw", "out.raw"}, "/dev/null", environment);
        EXPECT_EQ(done.exit_status, 0);
        EXPECT_EQ(done.output, c.written_3);
        tool_run failed = run_tool(dir.path, {"m", "out.raw"}, "/dev/null", environment);
        EXPECT_EQ(failed.exit_status, 1);
        EXPECT_EQ(failed.output, c.not_opened_m);
    }
}

// ---------------------------------------------------------------- block devices

// Two names of one block device are one file: the kept frames are never
// written over the input device. Needs a loop device, so root.
TEST_F(Scripts, BlockDeviceAsInputAndOutputIsRefused) {
    write_file(dir.file("disk.img"), std::string(4096, '\x01'));
    std::string command = "losetup -f --show '" + dir.file("disk.img") + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    char device[256] = "";
    if (pipe == nullptr || fgets(device, sizeof device, pipe) == nullptr) {
        if (pipe != nullptr) pclose(pipe);
        GTEST_SKIP() << "no loop device here (needs root and losetup)";
    }
    pclose(pipe);
    std::string loop(device);
    loop.erase(loop.find_last_not_of("\n") + 1);
    std::string link_name = dir.file("other-name");
    ASSERT_EQ(symlink(loop.c_str(), link_name.c_str()), 0);
    tool_run same = run_tool(dir.path, {loop, loop});
    tool_run other = run_tool(dir.path, {loop, "kept.raw", link_name});
    std::string disk = read_file(loop);
    EXPECT_EQ(system(("losetup -d " + loop).c_str()), 0);
    EXPECT_EQ(same.exit_status, 1);
    EXPECT_EQ(same.output, not_opened(loop));
    EXPECT_EQ(other.exit_status, 1);
    EXPECT_EQ(other.output, not_opened(link_name));
    EXPECT_EQ(disk, std::string(4096, '\x01'));
}

}  // namespace
