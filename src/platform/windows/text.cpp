// Messages on the Windows console: composed in UTF-8, written to a console
// as UTF-16, and to a file or pipe in the OEM code page when that page has
// Cyrillic letters (CP866 under a Russian setup), as UTF-8 otherwise.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstring>

#include "console/utf8.h"
#include "platform/platform.h"
#include "platform/windows/windows_platform.h"

// Windows-1251 bytes 0x80 to 0xFF as Unicode; 0 where the page has no
// character (0x98). 0xC0 to 0xFF are А to я in order.
static const uint16_t cp1251_upper_half[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

// The UTF-8 bytes of one character of the Basic Multilingual Plane.
static size_t encode_utf8(uint16_t code, char* out) {
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | code >> 6);
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | code >> 12);
    out[1] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
}

// The catalogue is converted by the table above, not by the system's ANSI
// code page, which is Windows-1251 only under a Russian setup.
size_t convert_catalogue_text(const char* text, size_t length, char* out, size_t capacity) {
    size_t used = 0;
    for (size_t i = 0; i < length; i++) {
        auto byte = static_cast<unsigned char>(text[i]);
        uint16_t code = byte < 0x80 ? byte : cp1251_upper_half[byte - 0x80];
        char encoded[3] = {'?'};
        size_t size = code == 0 ? 1 : encode_utf8(code, encoded);
        if (size > capacity - used) break;
        memcpy(out + used, encoded, size);
        used += size;
    }
    return used;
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
