/*
 * Helpers for the end-to-end tests: a temporary directory removed on destruction, runs of the tool
 * in a child process with captured streams and a time limit, file reads and writes, little-endian
 * frame bytes and the exact messages the tool prints. run_tool, exec_tool_with and tool_command
 * all take their words from tool_words, so KORDANIX_LAUNCHER and KORDANIX_TEST_BINARY apply to
 * every run. feed_fifo and reap go together: a writer is forked, then killed and waited for
 * whatever it did.
 */
#include "e2e_support.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

temp_dir::temp_dir() {
    char pattern[] = "/tmp/kordanix-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) ADD_FAILURE() << "mkdtemp failed";
    // On failure path falls back to /tmp, and the destructor skips exactly that path, so it never
    // removes /tmp itself.
    path = made == nullptr ? "/tmp" : made;
}

temp_dir::~temp_dir() {
    std::string command = "rm -rf '" + path + "'";
    if (path != "/tmp" && system(command.c_str()) != 0) ADD_FAILURE() << "cannot remove " << path;
}

static std::string read_all(int fd) {
    std::string text;
    char chunk[4096];
    ssize_t got;
    while ((got = read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(got));
    return text;
}

tool_run run_tool(const std::string& directory, const std::vector<std::string>& arguments,
                  const std::string& input_path, const std::vector<std::string>& environment) {
    char out_name[] = "/tmp/kordanix-out-XXXXXX";
    char err_name[] = "/tmp/kordanix-err-XXXXXX";
    // Temporary files rather than pipes: the parent waits for the child before reading, which a
    // full pipe would block forever.
    int out_fd = mkstemp(out_name);
    int err_fd = mkstemp(err_name);
    pid_t child = fork();
    if (child == 0) {
        setsid();  // no controlling terminal
        int in_fd = open(input_path.c_str(), O_RDONLY);
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        // 126 tells a missing directory apart from the 127 of a failed exec.
        if (chdir(directory.c_str()) != 0) _exit(126);
        // An entry with '=' sets the variable, one without unsets it: "LANG=C" sets LANG to C,
        // "LC_ALL" removes LC_ALL.
        for (const std::string& change : environment) {
            size_t equals = change.find('=');
            if (equals == std::string::npos) unsetenv(change.c_str());
            else setenv(change.substr(0, equals).c_str(), change.c_str() + equals + 1, 1);
        }
        alarm(RUN_TIME_LIMIT);  // kept across exec: ends a tool that hangs
        exec_tool_with(arguments);
    }
    int status = 0;
    waitpid(child, &status, 0);
    tool_run run;
    // The child's writes moved the shared file offsets to the end; without rewinding, the reads
    // return nothing.
    lseek(out_fd, 0, SEEK_SET);
    lseek(err_fd, 0, SEEK_SET);
    run.output = read_all(out_fd);
    run.errors = read_all(err_fd);
    // A run ended by a signal, such as the alarm, gives -1, which no expected status of 0 or 1
    // matches.
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    close(out_fd);
    close(err_fd);
    unlink(out_name);
    unlink(err_name);
    return run;
}

// The launcher's words and the binary.
static std::vector<std::string> tool_words() {
    const char* chosen = getenv("KORDANIX_TEST_BINARY");
    // An empty variable counts as unset and falls back to KORDANIX_BINARY.
    std::string binary = chosen != nullptr && *chosen != '\0' ? chosen : KORDANIX_BINARY;
    std::vector<std::string> words;
    std::istringstream launcher(getenv("KORDANIX_LAUNCHER") != nullptr ? getenv("KORDANIX_LAUNCHER") : "");
    // Split on whitespace with no quoting: "valgrind -q" gives two words before the binary.
    for (std::string word; launcher >> word;) words.push_back(word);
    words.push_back(binary);
    return words;
}

bool make_russian_locale(const temp_dir& folder, const std::string& name, const std::string& charmap) {
    std::string command = "localedef -i ru_RU -f " + charmap + " -c '" + folder.file(name) + "' >/dev/null 2>&1";
    // A nonzero exit still counts when the locale's LC_CTYPE file was made.
    return system(command.c_str()) == 0 || file_exists(folder.file(name) + "/LC_CTYPE");
}

std::string tool_command() {
    std::string command;
    for (const std::string& word : tool_words()) command += (command.empty() ? "'" : " '") + word + "'";
    return command;
}

void exec_tool(char* const* argv, char* const* envp) {
    std::vector<std::string> words = tool_words();
    for (char* const* argument = argv + 1; *argument != nullptr; argument++) words.push_back(*argument);
    std::vector<char*> command;
    for (std::string& word : words) command.push_back(word.data());
    command.push_back(nullptr);
    // Without a launcher the binary path runs directly; with one, execvpe searches PATH for its
    // first word. If the exec fails, this returns.
    if (words.size() == 1) execve(command[0], command.data(), envp);
    else execvpe(command[0], command.data(), envp);
}

void exec_tool_with(const std::vector<std::string>& arguments) {
    // The first entry is dropped by exec_tool, which starts from argv + 1.
    std::vector<char*> argv{const_cast<char*>("kordanix")};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    exec_tool(argv.data(), environ);
    // Reached only when the exec failed; _exit skips the parent's exit handlers in the child.
    _exit(127);
}

std::string command_output(const std::string& command, int* status) {
    FILE* pipe = popen(command.c_str(), "r");
    *status = -1;
    if (pipe == nullptr) return "";
    std::string said;
    char buffer[4096];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) said.append(buffer, got);
    *status = pclose(pipe);
    return said;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    // A file that cannot be opened reads as empty, the same as an empty file.
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

long long file_size(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}

bool file_exists(const std::string& path) {
    struct stat status;
    // lstat, so a dangling symbolic link still counts as existing.
    return lstat(path.c_str(), &status) == 0;
}

std::vector<std::string> directory_names(const std::string& path) {
    std::vector<std::string> names;
    DIR* directory = opendir(path.c_str());
    if (directory == nullptr) {
        ADD_FAILURE() << "cannot list " << path;
        return names;
    }
    while (const dirent* entry = readdir(directory)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(directory);
    // Sorted so that two listings compare equal whatever order readdir gives.
    std::sort(names.begin(), names.end());
    return names;
}

std::string frame_bytes(const std::vector<unsigned>& frames) {
    std::string bytes;
    for (unsigned frame : frames)
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((frame >> shift) & 0xFF));
    return bytes;
}

// Each message has a newline on both sides, matching the tool's output byte for byte.
std::string not_opened(const std::string& path) { return "\nне открыт " + path + "\n"; }
std::string not_written(const std::string& path) { return "\nне записан " + path + "\n"; }
std::string not_read(const std::string& path) { return "\nне прочитан " + path + "\n"; }
std::string written(long long count) { return "\nзаписано " + std::to_string(count) + "\n"; }
const char* const USAGE = "\nkordanix.exe FILE_IN FILE_OUT <FILE_OBN> <OFS_TO OFS_AFTER>\n";

// Writes `bytes` into the FIFO from a child process; returns its id.
pid_t feed_fifo(const std::string& fifo, const std::string& bytes) {
    pid_t writer = fork();
    if (writer == 0) {
        alarm(RUN_TIME_LIMIT);
        // Blocks until a reader opens the FIFO; the alarm ends a writer that no reader ever comes
        // to.
        int fd = open(fifo.c_str(), O_WRONLY);
        if (fd < 0) _exit(1);
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
            if (wrote <= 0) _exit(1);
            done += static_cast<size_t>(wrote);
        }
        _exit(0);
    }
    return writer;
}

// Ends the writer whatever became of it; its bytes are judged by the output.
void reap(pid_t writer) {
    // Sent even to a writer that already exited; waitpid then reaps it either way.
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
}
