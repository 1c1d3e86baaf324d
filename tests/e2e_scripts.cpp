// The tool as scripts and pipelines use it: what it does when standard
// output or standard error is one of its own files or pipes, when its
// standard streams are closed, when an output's reader has gone, in locales
// of other encodings or without converters, and with --help and --version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e_faults.h"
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

// Standard output, standard error or both are data of the run: the message
// goes to standard output unless that is one of the run's files, pipes or
// block devices, else to standard error unless that is one too, else
// nowhere. Character devices are never data.
TEST_F(Scripts, MessageGoesToAStandardStreamThatIsNoDataOfTheRun) {
    std::string stat_txt;
    {
        temp_dir reference;
        write_file(reference.file("in.raw"), INPUT);
        ASSERT_EQ(run_tool(reference.path, {"in.raw", "k.raw", "m.raw", "1", "1"}).exit_status, 0);
        stat_txt = read_file(reference.file("stat.txt"));
    }
    struct route_case {
        const char* label;
        std::vector<std::string> arguments;
        std::string output;  // standard output's file
        std::string errors;  // standard error's file; "" for the open file of standard output (2>&1)
        int exit_status;
        std::vector<std::pair<std::string, std::string>> files;  // name and bytes after the run
    } cases[] = {
        {"out_on_both", {"in.raw", "/dev/stdout"}, "k.raw", "", 0, {{"k.raw", KEPT}}},
        {"out_and_markers", {"in.raw", "/dev/stdout", "/dev/stderr"}, "k.raw", "m.raw", 0,
         {{"k.raw", KEPT}, {"m.raw", MARKS}}},
        {"report_on_both", {"in.raw", "k.raw", "m.raw", "1", "1"}, "stat.txt", "", 0, {{"stat.txt", stat_txt}}},
        {"failure_after_out_is_complete", {"in.raw", "/dev/stdout", "/dev/full"}, "k.raw", "", 1, {{"k.raw", KEPT}}},
        {"only_errors_is_data", {"in.raw", "/dev/stderr"}, "o.txt", "k.raw", 0, {{"o.txt", written(3)}, {"k.raw", KEPT}}},
        {"null_device_is_no_data", {"in.raw", "/dev/null"}, "/dev/null", "e.txt", 0, {{"e.txt", ""}}},
    };
    for (const route_case& c : cases) {
        SCOPED_TRACE(c.label);
        int out = c.output.starts_with("/") ? open(c.output.c_str(), O_WRONLY | O_CLOEXEC)
                                            : open_file(c.output, O_WRONLY | O_CREAT | O_TRUNC);
        int err = c.errors.empty() ? out : open_file(c.errors, O_WRONLY | O_CREAT | O_TRUNC);
        int status = run_with_streams(dir.path, c.arguments, {CLOSED, out, err});
        close(out);
        if (err != out) close(err);
        EXPECT_EQ(exit_code(status), c.exit_status);
        for (const auto& [name, bytes] : c.files) EXPECT_TRUE(read_file(dir.file(name)) == bytes) << name;
    }
}

// Standard output and standard error on one pipe (2>&1 | next-tool): the
// next tool reads the frames alone, after a success and after a failure.
TEST_F(Scripts, BothStandardStreamsOnTheOutputPipe) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"in.raw", "/dev/stdout"}, std::vector<std::string>{"in.raw", "/dev/stdout", "/dev/full"}}) {
        SCOPED_TRACE(arguments.size());
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        int status = run_with_streams(dir.path, arguments, {CLOSED, ends[1], ends[1]});
        close(ends[1]);
        EXPECT_EQ(read_all(ends[0]), KEPT);
        close(ends[0]);
        EXPECT_EQ(exit_code(status), arguments.size() == 2 ? 0 : 1);
    }
}

// ---------------------------------------------------------------- an output on the input's pipe

// An output on the input's own pipe (standard input from `cat in.raw |`, or
// a FIFO) would give the tool a write end of its own input, whose end it
// would then never see: it is refused like any clash, at once.
TEST_F(Scripts, OutputOnTheInputsOwnPipeIsRefused) {
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    struct pipe_case {
        const char* label;
        std::vector<std::string> arguments;
        std::string refused;  // the output named in the message
    } cases[] = {
        {"standard_input_twice", {"/dev/stdin", "/dev/stdin"}, "/dev/stdin"},
        {"standard_input_as_markers", {"/dev/stdin", "out.raw", "/dev/stdin", "1", "1"}, "/dev/stdin"},
        {"fifo_twice", {"fifo", "fifo"}, "fifo"},
        {"fifo_as_markers", {"fifo", "out.raw", "fifo"}, "fifo"},
    };
    for (const pipe_case& c : cases) {
        SCOPED_TRACE(c.label);
        unlink(dir.file("out.raw").c_str());
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        ASSERT_EQ(write(ends[1], INPUT.data(), INPUT.size()), static_cast<ssize_t>(INPUT.size()));
        close(ends[1]);  // the writer of the pipe has finished
        int fifo_writer = open_file("fifo", O_RDWR);  // the FIFO's writer has not
        ASSERT_EQ(write(fifo_writer, INPUT.data(), INPUT.size()), static_cast<ssize_t>(INPUT.size()));
        int out = open_file("messages.txt", O_WRONLY | O_CREAT | O_TRUNC);
        int status = run_with_streams(dir.path, c.arguments, {ends[0], out, out});
        for (int fd : {ends[0], fifo_writer, out}) close(fd);
        EXPECT_EQ(exit_code(status), 1);
        EXPECT_EQ(read_file(dir.file("messages.txt")), not_opened(c.refused));
        // FILE_OUT, created before the clash was found, is removed again.
        EXPECT_EQ(directory_names(dir.path), (std::vector<std::string>{"fifo", "in.raw", "messages.txt"}));
    }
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
    for (const char* option : {"--summary FILE", "--plot FILE", "--rate HZ", "--merge", "SUMMARY...", "--across",
                               "--difference", "MINUEND SUBTRAHEND"})
        EXPECT_NE(help.output.find(option, strlen(USAGE)), std::string::npos) << option;
    tool_run version = run_tool(dir.path, {"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_TRUE(version.output.starts_with("kordanix ")) << version.output;
    EXPECT_EQ(std::count(version.output.begin(), version.output.end(), '\n'), 1) << version.output;
    EXPECT_TRUE(version.output.ends_with("\n"));
    // Anywhere among the options, beside any other arguments: answered the
    // same, with status 0 and no run.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help", "a", "b", "c"}, std::vector<std::string>{"--merge", "--help"},
          std::vector<std::string>{"--summary", "s.json", "--help", "in.raw", "k.raw", "m.raw", "1", "1"},
          std::vector<std::string>{"--bogus", "--version"}}) {
        tool_run answered = run_tool(dir.path, arguments);
        EXPECT_EQ(answered.exit_status, 0) << arguments[1];
        EXPECT_EQ(answered.output, arguments.back() == "--version" ? version.output : help.output) << arguments[1];
    }
    // As an argument, or any other single argument: the usage text and status 1.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"in.raw", "--help", "x", "y"}, std::vector<std::string>{"-h"},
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
        return make_russian_locale(locales, name, charmap);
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

// The encoding follows the locale variables as the C library reads them:
// LC_ALL, then LC_CTYPE, then LANG, an empty one as unset. A name that
// says UTF-8 settles it without loading the locale, so it must be the name
// that wins: a lower variable naming UTF-8 never hides a higher one that
// names KOI8-R, nor the other way round.
TEST_F(Locales, EncodingFollowsTheVariablesInTheirOrder) {
    ASSERT_TRUE(make_locale("ru_RU.KOI8-R", "KOI8-R")) << "localedef could not make ru_RU.KOI8-R";
    ASSERT_TRUE(make_locale("ru_RU", "KOI8-R")) << "localedef could not make ru_RU";  // no encoding in the name
    const std::string koi8_written_3 = "\n\xDA\xC1\xD0\xC9\xD3\xC1\xCE\xCF 3\n";
    struct variables_case {
        const char* lc_all;  // nullptr: unset
        const char* lc_ctype;
        const char* lang;
        bool koi8;
    } cases[] = {
        {nullptr, nullptr, "ru_RU.KOI8-R", true},
        {"", "ru_RU.KOI8-R", "C.UTF-8", true},
        {nullptr, "C.utf8", "ru_RU.KOI8-R", false},
        {"C.UTF-8", "ru_RU.KOI8-R", "ru_RU.KOI8-R", false},
        {"ru_RU.KOI8-R", "C.UTF-8", "C.UTF-8", true},
        {"", "", "ru_RU.KOI8-R", true},
        {"", "", "", false},
        {"POSIX", nullptr, "ru_RU.KOI8-R", false},
        {nullptr, nullptr, "xx_YY.UTF-8@modifier", false},
        {nullptr, nullptr, "ru_RU", true},
    };
    for (const variables_case& c : cases) {
        SCOPED_TRACE(std::string("LC_ALL=") + (c.lc_all ? c.lc_all : "(unset)") + " LC_CTYPE=" +
                     (c.lc_ctype ? c.lc_ctype : "(unset)") + " LANG=" + c.lang);
        std::vector<std::string> environment{"LOCPATH=" + locales.path};
        environment.push_back(c.lc_all ? std::string("LC_ALL=") + c.lc_all : std::string("LC_ALL"));
        environment.push_back(c.lc_ctype ? std::string("LC_CTYPE=") + c.lc_ctype : std::string("LC_CTYPE"));
        environment.push_back(std::string("LANG=") + c.lang);
        tool_run done = run_tool(dir.path, {"in.raw", "out.raw"}, "/dev/null", environment);
        EXPECT_EQ(done.exit_status, 0);
        EXPECT_EQ(done.output, c.koi8 ? koi8_written_3 : written(3));
    }
}

// Where iconv cannot be opened (no converter modules, no memory), the
// messages are UTF-8 by the tool's own table, in the C and UTF-8 locales
// as always, and in a single-byte locale instead of its encoding.
TEST_F(Locales, MessagesWithoutConvertersAreUtf8) {
    if (sanitized()) GTEST_SKIP() << "the fault library cannot be preloaded beside the sanitizer runtime";
    ASSERT_TRUE(make_locale("ru_RU.KOI8-R", "KOI8-R")) << "localedef could not make ru_RU.KOI8-R";
    for (const char* locale : {"C", "C.UTF-8", "ru_RU.KOI8-R"}) {
        SCOPED_TRACE(locale);
        std::vector<std::string> environment = with_faults("KORDANIX_FAULT_ICONV_OPEN=1");
        environment.push_back("LOCPATH=" + locales.path);
        environment.push_back(std::string("LC_ALL=") + locale);
        tool_run done = run_tool(dir.path, {"in.raw", "out.raw"}, "/dev/null", environment);
        EXPECT_EQ(done.exit_status, 0);
        EXPECT_EQ(done.output, written(3));
        tool_run failed = run_tool(dir.path, {"m", "out.raw"}, "/dev/null", environment);
        EXPECT_EQ(failed.exit_status, 1);
        EXPECT_EQ(failed.output, not_opened("m"));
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
