// What the Windows files of the platform layer share among themselves.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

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

// True for the console input event that ends the key wait: a key going down
// that types a character, or any other key going down that is not a
// modifier alone (Shift, Ctrl, Alt, Windows, the lock keys). Key releases,
// mouse, window-size, focus and menu events are not keys.
bool ends_key_wait(const INPUT_RECORD& record);

// The worker thread while one runs, else nullptr.
HANDLE worker_thread();
