// kordanix.exe on a console: Wine gives the exe a console when it runs on a
// terminal, here a pseudo-terminal of the test's own that is the
// controlling terminal of the exe's session. A failed run shows its message
// on the console in Russian whatever the setup, waits for one key, and
// leaves the terminal in the mode it found; a successful run does not wait;
// Ctrl+C during a run leaves no output that looks complete.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "windows/windows_support.h"

namespace {

constexpr int PATIENCE_MS = 20000;     // for what must happen; never reached when all is well
constexpr int STILL_WAITING_MS = 1000;  // a key wait lasts at least this long without a key

long long now_ms() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool same_mode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// What a console shows, as text: Wine's console ends each line with
// "\r\r\n" and wraps every write in hiding and showing the cursor.
std::string as_text(const std::string& screen) {
    std::string text;
    for (size_t i = 0; i < screen.size(); i++) {
        if (screen.compare(i, 6, "\x1b[?25l") == 0 || screen.compare(i, 6, "\x1b[?25h") == 0) {
            i += 5;
            continue;
        }
        if (screen[i] != '\r') text.push_back(screen[i]);
    }
    return text;
}

struct console_options {
    windows_setup setup = english_setup;
    bool input_from_dev_null = false;  // standard input is /dev/null, not the terminal
    std::string output_file;           // standard output goes to this file, not the terminal
};

// The exe in a session of its own whose controlling terminal is a new
// pseudo-terminal; standard output and error go to the terminal.
class console_session {
public:
    console_session(const std::string& directory, const std::vector<std::string>& arguments,
                    const console_options& options) {
        int terminal = -1;
        if (openpty(&master_, &terminal, nullptr, nullptr, nullptr) != 0) return;
        tcgetattr(terminal, &before_);
        std::string locale = locale_of(options.setup);
        std::vector<std::string> args{"kordanix"};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : args) argv.push_back(argument.data());
        argv.push_back(nullptr);
        tool_ = fork();
        if (tool_ == 0) {
            setsid();
            ioctl(terminal, TIOCSCTTY, 0);
            int input = options.input_from_dev_null ? open("/dev/null", O_RDONLY) : terminal;
            int output =
                options.output_file.empty() ? terminal : open(options.output_file.c_str(), O_WRONLY | O_CREAT, 0644);
            dup2(input, 0);
            dup2(output, 1);
            dup2(terminal, 2);
            close(master_);
            if (chdir(directory.c_str()) != 0) _exit(126);
            setenv("LC_ALL", locale.c_str() + 7, 1);
            setenv("TERM", "xterm", 1);
            alarm(RUN_TIME_LIMIT);
            exec_tool(argv.data(), environ);
            _exit(127);
        }
        close(terminal);
    }

    ~console_session() {
        if (tool_ > 0 && !ended_) {
            kill(-tool_, SIGKILL);
            kill(tool_, SIGKILL);
            waitpid(tool_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }

    bool started() const { return tool_ > 0; }

    // What the console has shown so far, as text.
    std::string text() const { return as_text(screen_); }

    // Reads the terminal until `wanted` is shown; false after `limit_ms`.
    bool wait_for_text(const std::string& wanted, int limit_ms = PATIENCE_MS) {
        long long deadline = now_ms() + limit_ms;
        while (text().find(wanted) == std::string::npos) {
            if (now_ms() >= deadline || !master_open_) return false;
            pump(50);
        }
        return true;
    }

    // True when the exe has ended within `limit_ms`; its status is then in status().
    bool ended_within(int limit_ms) {
        long long deadline = now_ms() + limit_ms;
        while (!ended_) {
            int status = 0;
            if (waitpid(tool_, &status, WNOHANG) == tool_) {
                ended_ = true;
                status_ = status;
                break;
            }
            if (now_ms() >= deadline) return false;
            pump(20);
        }
        while (master_open_ && pump(200)) {
        }
        return true;
    }

    int status() const { return status_; }
    const termios& mode_before() const { return before_; }
    bool mode_now(termios* mode) const { return tcgetattr(master_, mode) == 0; }

    void type(const std::string& keys) {
        if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) ADD_FAILURE() << "typing";
    }

private:
    // Takes in what the terminal shows; true when something came.
    bool pump(int limit_ms) {
        pollfd ready{master_, POLLIN, 0};
        if (!master_open_ || poll(&ready, 1, limit_ms) != 1) return false;
        char chunk[4096];
        ssize_t got = read(master_, chunk, sizeof chunk);
        if (got > 0) {
            screen_.append(chunk, static_cast<size_t>(got));
            return true;
        }
        if (got == 0 || errno != EINTR) master_open_ = false;  // the exe's side is closed
        return false;
    }

    int master_ = -1;
    pid_t tool_ = -1;
    bool master_open_ = true, ended_ = false;
    int status_ = 0;
    termios before_{};
    std::string screen_;
};

const std::string INPUT = frame_bytes({0xFFFF0001, 0x00000010, 0x12340003});
const std::vector<std::string> MISSING_INPUT{"missing.raw", "out.raw"};

struct key_case {
    const char* label;
    std::vector<std::string> arguments;
    std::string message;  // as the console shows it
    std::string key;
    console_options options;
};

void PrintTo(const key_case& c, std::ostream* out) { *out << c.label; }

struct FailedRunOnAConsole : testing::TestWithParam<key_case> {
    temp_dir dir;
    void SetUp() override { write_file(dir.file("in.raw"), INPUT); }
};

// The console shows UTF-16 text, so the Russian message is right under
// either setup; the terminal receives it as UTF-8.
TEST_P(FailedRunOnAConsole, ShowsTheMessageAndWaitsForOneKey) {
    const key_case& c = GetParam();
    console_session session(dir.path, c.arguments, c.options);
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.wait_for_text(c.message)) << session.text();
    EXPECT_FALSE(session.ended_within(STILL_WAITING_MS)) << "ended without a key";
    session.type(c.key);
    ASSERT_TRUE(session.ended_within(PATIENCE_MS)) << "still waiting after the key";
    EXPECT_TRUE(WIFEXITED(session.status()) && WEXITSTATUS(session.status()) == 1) << session.status();
    EXPECT_EQ(session.text(), c.message) << "nothing but the message, no echo of the key";
    termios after;
    ASSERT_TRUE(session.mode_now(&after));
    EXPECT_TRUE(same_mode(session.mode_before(), after)) << "the terminal is left in another mode";
    EXPECT_FALSE(file_exists(dir.file("out.raw")));
}

const console_options ENGLISH{};
const console_options RUSSIAN{.setup = russian_setup, .input_from_dev_null = false, .output_file = ""};

INSTANTIATE_TEST_SUITE_P(
    Keys, FailedRunOnAConsole,
    testing::Values(
        key_case{"english_letter", MISSING_INPUT, not_opened("missing.raw"), "k", ENGLISH},
        key_case{"russian_letter", MISSING_INPUT, not_opened("missing.raw"), "k", RUSSIAN},
        key_case{"russian_cyrillic_name", {"запись.raw", "out.raw"}, not_opened("запись.raw"), "k", RUSSIAN},
        key_case{"english_cyrillic_name", {"запись.raw", "out.raw"}, not_opened("запись.raw"), "k", ENGLISH},
        key_case{"enter", MISSING_INPUT, not_opened("missing.raw"), "\r", ENGLISH},
        key_case{"cyrillic_key", MISSING_INPUT, not_opened("missing.raw"), "ж", RUSSIAN},
        key_case{"escape", MISSING_INPUT, not_opened("missing.raw"), "\x1b", ENGLISH},
        key_case{"arrow_up", MISSING_INPUT, not_opened("missing.raw"), "\x1b[A", ENGLISH},
        key_case{"arrow_left", MISSING_INPUT, not_opened("missing.raw"), "\x1b[D", RUSSIAN},
        key_case{"f1", MISSING_INPUT, not_opened("missing.raw"), "\x1bOP", ENGLISH},
        key_case{"ctrl_c_is_a_key", MISSING_INPUT, not_opened("missing.raw"), "\x03", ENGLISH},
        key_case{"usage", {}, USAGE, "k", ENGLISH},
        key_case{"range_message_without_line_feed", {"in.raw", "out.raw", "obn.raw", "129", "0"}, "ofs_to 0-128",
                 "q", RUSSIAN}),
    [](const testing::TestParamInfo<key_case>& info) { return std::string(info.param.label); });

struct KeyWait : testing::Test {
    temp_dir dir;
    void SetUp() override { write_file(dir.file("in.raw"), INPUT); }
};

// Wine's console reads keys from the exe's standard input only, so with
// input from elsewhere a key typed on the terminal never arrives; the exe
// still waits, as on Windows, and Ctrl+C, which reaches it as a control
// event, ends the wait like a key.
TEST_F(KeyWait, WithStandardInputElsewhereItStillWaitsAndCtrlCEndsIt) {
    console_session session(dir.path, MISSING_INPUT,
                            {.setup = english_setup, .input_from_dev_null = true, .output_file = ""});
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.wait_for_text(not_opened("missing.raw"))) << session.text();
    EXPECT_FALSE(session.ended_within(STILL_WAITING_MS)) << "ended without a key";
    session.type("\x03");
    ASSERT_TRUE(session.ended_within(PATIENCE_MS)) << "Ctrl+C did not end the wait";
    EXPECT_TRUE(WIFEXITED(session.status()) && WEXITSTATUS(session.status()) == 1) << session.status();
}

// With standard output redirected, the message is in the file, in the
// setup's code page, before the wait begins, and the wait is on the console.
TEST_F(KeyWait, MessageToAFileIsWrittenBeforeTheWait) {
    for (windows_setup setup : {english_setup, russian_setup}) {
        SCOPED_TRACE(locale_of(setup));
        std::string messages = dir.file("messages.txt");
        console_session session(dir.path, MISSING_INPUT,
                                {.setup = setup, .input_from_dev_null = false, .output_file = messages});
        ASSERT_TRUE(session.started());
        std::string expected = redirected(setup, not_opened("missing.raw"));
        for (int tries = 0; tries < PATIENCE_MS / 100 && read_file(messages) != expected; tries++)
            session.ended_within(100);
        EXPECT_EQ(read_file(messages), expected);
        EXPECT_FALSE(session.ended_within(STILL_WAITING_MS)) << "ended without a key";
        session.type("k");
        ASSERT_TRUE(session.ended_within(PATIENCE_MS)) << "still waiting after the key";
        EXPECT_TRUE(WIFEXITED(session.status()) && WEXITSTATUS(session.status()) == 1) << session.status();
        EXPECT_EQ(session.text(), "") << "the console shows nothing of the message";
        unlink(messages.c_str());
    }
}

TEST_F(KeyWait, SuccessfulRunDoesNotWait) {
    for (const console_options& options : {ENGLISH, RUSSIAN}) {
        console_session session(dir.path, {"in.raw", "out.raw"}, options);
        ASSERT_TRUE(session.started());
        ASSERT_TRUE(session.ended_within(PATIENCE_MS)) << "waited after a successful run";
        EXPECT_TRUE(WIFEXITED(session.status()) && WEXITSTATUS(session.status()) == 0) << session.status();
        EXPECT_EQ(session.text(), written(2));
        EXPECT_EQ(read_file(dir.file("out.raw")), frame_bytes({0xFFFF0001, 0x12340003}));
    }
}

// A FIFO that gets the first half of `bytes`, then nothing more until the
// writer is ended.
struct stalled_fifo {
    pid_t writer = -1;
    stalled_fifo(const std::string& path, const std::string& bytes) {
        mkfifo(path.c_str(), 0600);
        writer = fork();
        if (writer == 0) {
            alarm(RUN_TIME_LIMIT);
            int fd = open(path.c_str(), O_WRONLY);
            for (size_t done = 0; fd >= 0 && done < bytes.size() / 2;) {
                ssize_t wrote = write(fd, bytes.data() + done, bytes.size() / 2 - done);
                if (wrote <= 0) _exit(1);
                done += static_cast<size_t>(wrote);
            }
            pause();
            _exit(0);
        }
    }
    ~stalled_fifo() {
        kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
    }
};

// Ctrl+C while the run writes its outputs: the exe ends as Ctrl+C ends it
// (under Wine with status 0, as without the tool), and the outputs it was
// writing are left empty, not shorter.
TEST_F(KeyWait, CtrlCDuringTheRunEmptiesTheOutputsBeingWritten) {
    stalled_fifo input(dir.file("slow.fifo"), frame_bytes(std::vector<unsigned>(1 << 19, 0x00050001)));
    console_session session(dir.path, {"slow.fifo", "out.raw", "obn.raw"},
                            {.setup = english_setup, .input_from_dev_null = true, .output_file = ""});
    ASSERT_TRUE(session.started());
    long long deadline = now_ms() + PATIENCE_MS;
    while (file_size(dir.file("obn.raw")) <= 0 && now_ms() < deadline) session.ended_within(20);
    ASSERT_GT(file_size(dir.file("obn.raw")), 0) << "nothing was written";
    session.type("\x03");
    ASSERT_TRUE(session.ended_within(PATIENCE_MS)) << "Ctrl+C did not end the run";
    EXPECT_EQ(file_size(dir.file("out.raw")), 0);
    EXPECT_EQ(file_size(dir.file("obn.raw")), 0);
}

}  // namespace
