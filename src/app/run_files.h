// The files of one run: each file the run opens is remembered, so that no
// output is ever written over another file of the run, and so that
// messages are kept out of the data when standard output is one of them.
#pragma once

#include "platform/platform.h"

// Remembers an opened file of the run. When it is standard output's file,
// messages go to standard error from now on.
void remember_run_file(os_file file);

// True when the file is one the run has opened already: the same regular
// file or block device, whatever the name it was opened by. Character
// devices (the null device, terminals) and pipes never clash.
bool clashes_with_run_file(os_file file);

// Opens an output without truncating it; refuses (NO_FILE) one that is a
// file of the run already. The caller truncates it once every check of the
// run has passed.
os_file open_run_output(const char* path);

// True when an existing file at `path` is `file` (the same regular file or
// block device), found without opening `path`: an input that is one of the
// outputs a later step will write.
bool path_is_file(const char* path, os_file file);
