// What the Windows files of the platform layer share among themselves.
#pragma once

// Converts a UTF-8 path to the UTF-16 name Windows opens files by; nullptr
// when it does not fit the longest path Windows takes.
const wchar_t* wide_path(const char* path);

// Chooses how messages are written when standard output or standard error
// is not a console: in the OEM code page when it has Cyrillic letters,
// otherwise as UTF-8.
void select_redirected_encoding();

// Opens the console's own input (CONIN$) for the key wait. Without a
// console, wait_key returns at once.
void open_console_input();
