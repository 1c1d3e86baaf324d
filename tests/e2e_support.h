// Running the built tool in a temporary directory, for end-to-end tests.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct tool_run {
    std::string output;  // everything the tool wrote to standard output
    std::string errors;  // everything it wrote to standard error
    int exit_status;     // -1 when it did not exit normally
};

// A fresh temporary directory, removed with everything in it at the end.
struct temp_dir {
    std::string path;
    temp_dir();
    ~temp_dir();
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Runs the tool with `arguments` in `directory`, in a new session with no
// controlling terminal (so a key wait returns at once), standard input
// from /dev/null unless `input_path` is given. `environment` changes the
// tool's environment: "NAME=value" sets a variable, "NAME" alone removes
// it. A run that has not ended after RUN_TIME_LIMIT seconds is killed, so a
// hanging tool cannot hang the suite.
constexpr unsigned RUN_TIME_LIMIT = 120;
tool_run run_tool(const std::string& directory, const std::vector<std::string>& arguments,
                  const std::string& input_path = "/dev/null",
                  const std::vector<std::string>& environment = {});

// Replaces the process with the tool: argv[0] is replaced by the binary.
// KORDANIX_TEST_BINARY in the environment names another binary than the
// one built beside the tests, and KORDANIX_LAUNCHER words to run it through
// (an emulator, say: "qemu-aarch64 -L /usr/aarch64-linux-gnu"). Returns
// only when the exec fails.
void exec_tool(char* const* argv, char* const* envp);

// The same with the tool's arguments (after the program name) and this
// process's environment; ends the process with status 127 when the exec
// fails.
[[noreturn]] void exec_tool_with(const std::vector<std::string>& arguments);

// Makes the locale `name` from the ru_RU sources in `charmap` under
// `folder` with localedef, for the tool to run under with LOCPATH=folder:
// a test then does not depend on the locales the machine has. True when it
// is there.
bool make_russian_locale(const temp_dir& folder, const std::string& name, const std::string& charmap);

// The tool as words for a shell command line: the launcher's words, if
// any, and the binary, each quoted.
std::string tool_command();

// Runs a shell command and gives what it wrote to standard output; its
// exit status in *status (-1 when it could not be started).
std::string command_output(const std::string& command, int* status);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
// The length of a file in bytes; -1 when it is missing.
long long file_size(const std::string& path);
// The names in a directory, sorted, without "." and "..".
std::vector<std::string> directory_names(const std::string& path);

// Writes `bytes` into the FIFO from a child process; returns its id. reap
// ends the writer whatever became of it (its bytes are judged by what the
// tool wrote).
pid_t feed_fifo(const std::string& fifo, const std::string& bytes);
void reap(pid_t writer);

// Frames as file bytes, little-endian.
std::string frame_bytes(const std::vector<unsigned>& frames);

// The tool's messages as a UTF-8 terminal shows them.
std::string not_opened(const std::string& path);
std::string not_written(const std::string& path);
std::string not_read(const std::string& path);
std::string written(long long count);
extern const char* const USAGE;
