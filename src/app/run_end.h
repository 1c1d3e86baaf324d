// How a run ends: the final count, a failure with its key wait, or a
// refusal of the command line.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "platform/platform.h"

// Shows "записано N".
void show_written(int64_t kept_count);

// Shows the message, closes the given files, waits for a key and ends the
// process with status 1.
[[noreturn]] void fail(const char* text, const char* argument, std::initializer_list<os_file> open_files);

// A failure that must leave no output looking complete: the given outputs
// are emptied (regular files; a pipe keeps what it was sent) and closed.
[[noreturn]] void fail_emptying(const char* text, const char* argument, std::initializer_list<os_file> outputs);

// A command line that cannot be run, refused before any file is opened:
// the message and status 1, with no key wait.
[[noreturn]] void refuse(const char* text, const char* argument);
