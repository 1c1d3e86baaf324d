// The files of one run: each file the run opens is remembered, so that no
// output is ever written over another file of the run, so that messages
// are kept out of the data when a standard stream is one of them, and so
// that an interrupted run leaves no output that looks complete.
#pragma once

#include "platform/platform.h"

// Remembers an opened file of the run and routes messages again: to
// standard output unless that is a file of the run, else to standard error
// unless that is one too, else nowhere.
void remember_run_file(os_file file);

// Routes messages as remember_run_file does, without remembering the file:
// for the merge's inputs, which may be any number.
void keep_messages_out_of(os_file file);

// Routes messages around the file at `path`, if there is one: for a file
// that the run will write later, so that no message goes into it first.
void keep_messages_out_of_path(const char* path);

// True the first time the run reads this file, false when it has read the
// same file before under any name: the merge's summaries, which may be any
// number, are remembered apart from the run's other files.
bool first_reading_of(os_file file);

// True when the file is one the run has opened already: the same regular
// file, block device or pipe (a FIFO, a socket), whatever the name it was
// opened by. Character devices (the null device, terminals) never clash.
bool clashes_with_run_file(os_file file);

// Opens an output without truncating it; refuses (NO_FILE) one that is a
// file of the run already. The caller guards and empties it with
// guard_run_output and empty_run_output once every check of the run has
// passed.
os_file open_run_output(const char* path);

// Removes every output that this run created and has not started to write
// (guard_run_output starts it): a refused run leaves every folder as it
// found it. Outputs that existed before are never removed.
void remove_created_outputs();

// Marks an output as being written: from now until output_complete, a
// signal or a console event that ends the process empties it first, so an
// interrupted run never leaves a shorter output that looks whole. Every
// output of a run is guarded before the first is emptied, so a signal that
// comes while an earlier run's large output is being emptied leaves no
// other output of that run behind.
void guard_run_output(os_file file);

// Empties a guarded output (a regular file; anything else is left as it
// is). False when it cannot be emptied.
bool empty_run_output(os_file file);

// The output has all its bytes (call it once it is closed, or on a failure
// once the output is dealt with): it keeps them whatever ends the process.
void output_complete(os_file file);

// True when an existing file at `path` is `file` (the same regular file,
// block device or pipe), found without opening `path`: an input that is one
// of the outputs a later step will write.
bool path_is_file(const char* path, os_file file);

// True when two paths name the same file, found without opening or
// creating either: the same existing file (regular, block device or pipe),
// or, where neither exists yet, the same name in the same folder.
bool paths_name_same_file(const char* a, const char* b);
