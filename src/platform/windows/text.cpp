// Messages on the Windows console: composed in UTF-8, written to a console
// as UTF-16, and to a file or pipe in the OEM code page when that page has
// Cyrillic letters (CP866 under a Russian setup), as UTF-8 otherwise.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/cp1251.h"
#include "platform/platform.h"
#include "platform/utf8.h"
#include "platform/windows/windows_platform.h"

// The catalogue is converted by the tool's own table, not by the system's
// ANSI code page, which is Windows-1251 only under a Russian setup.
size_t convert_catalogue_text(const char* text, size_t length, char* out, size_t capacity) {
    return cp1251_to_utf8(text, length, out, capacity);
}

size_t character_prefix(const char* text, size_t length, size_t max_chars) {
    size_t bytes = 0;
    for (size_t chars = 0; chars < max_chars && bytes < length; chars++)
        bytes += utf8_character_length(reinterpret_cast<const unsigned char*>(text) + bytes, length - bytes);
    return bytes;
}

// ------------------------------------------------------------- writing

// A message is converted and written in pieces of at most this many bytes,
// each ending at a character boundary.
constexpr size_t TEXT_PIECE = 4096;

// The code page of messages that do not go to a console: CP_UTF8, or an OEM
// page with Cyrillic letters.
static UINT redirected_page = CP_UTF8;

// А to я, Ё and ё: the letters of the Russian messages and of Russian names.
static bool page_has_cyrillic(UINT page) {
    for (wchar_t letter = 0x0401; letter <= 0x0451; letter++) {
        if (letter != 0x0401 && letter != 0x0451 && (letter < 0x0410 || letter > 0x044F)) continue;
        char encoded[4];
        BOOL lacking = FALSE;
        if (WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, &letter, 1, encoded, sizeof encoded, nullptr,
                                &lacking) <= 0 ||
            lacking)
            return false;
    }
    return true;
}

void select_redirected_encoding() {
    UINT oem = GetOEMCP();
    redirected_page = oem != CP_UTF8 && page_has_cyrillic(oem) ? oem : CP_UTF8;
}

// How many bytes of `text` to take next: at most TEXT_PIECE, and never part
// of a character.
static size_t next_piece(const char* text, size_t length) {
    if (length <= TEXT_PIECE) return length;
    size_t cut = TEXT_PIECE;
    for (int back = 0; back < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; back++) cut--;
    return cut;
}

static int to_utf16(const char* text, size_t length, wchar_t* wide) {
    return MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), wide, static_cast<int>(TEXT_PIECE));
}

static void write_console(HANDLE console, const wchar_t* wide, int units) {
    while (units > 0) {
        DWORD written = 0;
        if (!WriteConsoleW(console, wide, static_cast<DWORD>(units), &written, nullptr) || written == 0) return;
        wide += written;
        units -= static_cast<int>(written);
    }
}

// No OEM page has a character beyond the Basic Multilingual Plane: each
// such character, a surrogate pair, becomes one "?". Returns the units left.
static int collapse_surrogate_pairs(wchar_t* wide, int units) {
    int kept = 0;
    for (int i = 0; i < units; i++) {
        bool pair = wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < units && wide[i + 1] >= 0xDC00 &&
                    wide[i + 1] <= 0xDFFF;
        wide[kept++] = pair ? L'?' : wide[i];
        if (pair) i++;
    }
    return kept;
}

// A character the page lacks is written as its default character, "?".
static void write_in_page(os_file stream, wchar_t* wide, int units) {
    units = collapse_surrogate_pairs(wide, units);
    static char bytes[TEXT_PIECE * 4];
    int size = WideCharToMultiByte(redirected_page, WC_NO_BEST_FIT_CHARS, wide, units, bytes, sizeof bytes, nullptr,
                                   nullptr);
    if (size > 0) write_all(stream, bytes, static_cast<size_t>(size));
}

void write_text(os_file stream, const char* text, size_t length) {
    HANDLE handle = reinterpret_cast<HANDLE>(stream);
    DWORD mode;
    bool console = GetConsoleMode(handle, &mode) != 0;
    if (!console && redirected_page == CP_UTF8) {
        write_all(stream, text, length);  // a message that cannot be shown is not an error of the run
        return;
    }
    static wchar_t wide[TEXT_PIECE];
    while (length > 0) {
        size_t piece = next_piece(text, length);
        int units = to_utf16(text, piece, wide);
        if (console) write_console(handle, wide, units);
        else write_in_page(stream, wide, units);
        text += piece;
        length -= piece;
    }
}

bool is_terminal(os_file file) {
    DWORD mode;
    return GetConsoleMode(reinterpret_cast<HANDLE>(file), &mode) != 0;
}
