// What the tool asks of the operating system: files, text output, the key
// wait and the start of the process. Each platform has its own folder that
// implements these plain functions; nothing else in the tool includes a
// system header.
#pragma once

#include <cstddef>
#include <cstdint>

// ------------------------------------------------------------ process start

// The tool's own entry, called by the platform's main with the arguments
// in the text encoding of messages (see below). Returns the exit status.
int run_kordanix(int argc, char** argv);

// Prepares the process before any file of the run is opened: standard
// streams that are closed are opened on the null device, a broken pipe and
// a file-size limit are reported as write errors instead of ending the
// process, the text encoding of messages is chosen, and the terminal for
// the key wait is opened.
void start_platform();

// -------------------------------------------------------------------- files

// A file the run has opened; NO_FILE when there is none.
typedef intptr_t os_file;
constexpr os_file NO_FILE = -1;

// Opens a file for reading; a directory is refused. NO_FILE on failure.
os_file open_input(const char* path);

// Opens a file for writing, creating it when missing and never truncating
// it: whether it may be written is decided after it is open. NO_FILE on
// failure. *created tells whether this call created the file (also through
// a symbolic link to a missing file).
os_file open_output(const char* path, bool* created);

// Removes the file that open_output created as `file`, where it was
// created, unless another file has taken its place since: a refused run
// leaves its folders as it found them. The file stays open (closed as
// usual), and is gone from its folder now or, on Windows, once closed.
void remove_created_output(os_file file);

// Cuts a regular file to length 0; anything else is left as it is.
bool truncate_file(os_file file);

// The length of a regular file in bytes; -1 for anything else (a pipe, a
// device, a terminal), which is read to its end.
int64_t regular_file_length(os_file file);

// Moves a regular file back to its start, to be read again; false for
// anything else (a pipe, a device, a terminal), which is read once.
bool rewind_regular_file(os_file file);

// Reads up to `size` bytes: the number read, 0 at the end, -1 on an error.
int64_t read_some(os_file file, void* data, size_t size);

// Writes all `size` bytes; false on an error.
bool write_all(os_file file, const void* data, size_t size);

// Closes the file; false when the close reports an error.
bool close_file(os_file file);

// What an open file is, and which one: two handles with equal kind, volume
// and index are the same file, whatever the names they were opened by.
enum file_kind { kind_unknown, kind_regular, kind_block_device, kind_character_device, kind_pipe, kind_directory };
struct file_identity {
    file_kind kind;
    uint64_t volume;
    uint64_t index;
};
file_identity identify_file(os_file file);

// What the file at `path` is, found without opening it for reading or
// writing (a FIFO is not waited on); kind_unknown when there is none.
file_identity identify_path(const char* path);

// The folder that the last name of `path` lies in (kind_directory when it
// exists), and in *name_start where that name begins in `path`: two paths
// of files not yet created name the same file when both agree.
file_identity identify_folder_of(const char* path, size_t* name_start);

os_file standard_input();
os_file standard_output();
os_file standard_error();

// ------------------------------------------------------------------ memory

// Makes the whole pages within [start, start + bytes) present now, in one
// call, instead of a fault at each page's first write (on a virtual machine
// a page first written costs some microseconds): for a buffer about to be
// filled whole. Nothing where the system has no such call.
void populate_memory(void* start, size_t bytes);

// ----------------------------------------------------------- worker thread

// The processors this process may run on, at least 1.
int usable_processors();

// Runs `body` on a second thread, the worker. No signal is delivered to it
// (the handlers of interrupted runs run on the first thread), and before an
// interrupted run's outputs are cut the worker is stopped too, so it writes
// nothing after the cut. False when no thread can be started. One worker at
// a time.
bool start_worker(void (*body)());

// Waits until the worker's body has returned.
void join_worker();

// On the worker, between its pieces of work: a signal sent to the worker
// thread itself, which blocks every signal, is sent on to the process, so
// that it ends the run as it would have on the first thread. The worker
// does the same when its body returns.
void pass_on_worker_signals();

// ------------------------------------------------------- interrupted runs

// An output the run is writing: until it is released, whatever ends the
// process from outside (a signal whose default action ends it; Ctrl+C,
// Ctrl+Break or the console closing on Windows) first cuts it to length 0,
// and the process then ends as it would have. Only regular files are cut;
// a pipe or a device keeps what it was sent. A signal ignored when the tool
// started stays ignored.
void guard_output(os_file file);

// The output is complete, or the run has dealt with it: it is no longer
// cut.
void release_output(os_file file);

// Releases every output: the run writes nothing more.
void release_outputs();

// ------------------------------------------------------------------- text

// Messages are composed in the platform's text encoding: the catalogue's
// Windows-1251 texts are converted into it, and arguments (paths) are in it
// already, as the platform passed them to run_kordanix.

// Converts `length` Windows-1251 bytes, writing at most `capacity` bytes to
// `out`; returns the bytes written. A character the encoding lacks becomes
// "?".
size_t convert_catalogue_text(const char* text, size_t length, char* out, size_t capacity);

// How many bytes of `text` hold its first `max_chars` characters. A byte
// that starts no valid character counts as one character.
size_t character_prefix(const char* text, size_t length, size_t max_chars);

// Writes a composed message to a standard stream (standard_output() or
// standard_error()), unbuffered. Errors are ignored, and a run in the
// background is never stopped for writing to its terminal.
void write_text(os_file stream, const char* text, size_t length);

// True when the file is a terminal (a console).
bool is_terminal(os_file file);

// ---------------------------------------------------------------- key wait

// Waits for one key on the terminal (never standard input) and discards
// it. Returns at once when there is no terminal to wait on. The terminal is
// left in the mode it had, also when a signal ends the process meanwhile.
void wait_key();
