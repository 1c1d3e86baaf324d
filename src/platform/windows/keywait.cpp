// The key wait on the console's own input, CONIN$, in raw mode: one key
// press ends it, whatever standard input is.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/platform.h"
#include "platform/windows/windows_platform.h"

// Events of one key arrive together; a gap this long ends the key.
constexpr DWORD KEY_TAIL_MS = 50;

static HANDLE console_input = INVALID_HANDLE_VALUE;
static HANDLE interrupted = nullptr;  // set when Ctrl+C arrives as a control event
static DWORD saved_mode = 0;

void open_console_input() {
    console_input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    interrupted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

// Where Ctrl+C or Ctrl+Break comes as a control event rather than as input,
// it ends the wait like any key. A console that closes ends the process
// after this returns: its input mode is put back first.
static BOOL WINAPI on_console_control(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        SetEvent(interrupted);
        return TRUE;
    }
    SetConsoleMode(console_input, saved_mode);
    return FALSE;
}

static bool is_modifier_alone(WORD key) {
    switch (key) {
    case VK_SHIFT: case VK_LSHIFT: case VK_RSHIFT:
    case VK_CONTROL: case VK_LCONTROL: case VK_RCONTROL:
    case VK_MENU: case VK_LMENU: case VK_RMENU:
    case VK_LWIN: case VK_RWIN:
    case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL:
        return true;
    default:
        return false;
    }
}

// The enhanced-key flag is not looked at: some consoles report the arrow
// keys without it.
bool ends_key_wait(const INPUT_RECORD& record) {
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return false;
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    return key.uChar.UnicodeChar != 0 || (key.wVirtualKeyCode != 0 && !is_modifier_alone(key.wVirtualKeyCode));
}

// Reads events until one ends the wait, Ctrl+C arrives as a control event,
// or reading fails. True when a key ended it.
static bool read_until_key() {
    HANDLE sources[2] = {console_input, interrupted};
    for (;;) {
        if (WaitForMultipleObjects(2, sources, FALSE, INFINITE) != WAIT_OBJECT_0) return false;
        INPUT_RECORD record;
        DWORD count = 0;
        if (!ReadConsoleInputW(console_input, &record, 1, &count)) return false;
        if (count == 1 && ends_key_wait(record)) return true;
    }
}

// Consumes the rest of a key that comes as several events.
static void drain_key_tail() {
    INPUT_RECORD records[64];
    DWORD count = 0;
    while (WaitForSingleObject(console_input, KEY_TAIL_MS) == WAIT_OBJECT_0)
        if (!ReadConsoleInputW(console_input, records, 64, &count)) break;
}

// Messages are written unbuffered, so nothing of them is pending here.
void wait_key() {
    if (console_input == INVALID_HANDLE_VALUE || interrupted == nullptr ||
        !GetConsoleMode(console_input, &saved_mode))
        return;
    DWORD key_mode = saved_mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT |
                                                      ENABLE_VIRTUAL_TERMINAL_INPUT);
    ResetEvent(interrupted);
    SetConsoleCtrlHandler(on_console_control, TRUE);
    if (SetConsoleMode(console_input, key_mode) && read_until_key()) drain_key_tail();
    SetConsoleMode(console_input, saved_mode);
    SetConsoleCtrlHandler(on_console_control, FALSE);
}
