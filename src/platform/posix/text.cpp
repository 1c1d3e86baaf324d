// Messages in the terminal's encoding: the encoding of the locale, or UTF-8
// where the locale names none with Cyrillic letters (C, POSIX).
#include "platform/posix/encoding.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <strings.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iconv.h>
#include <langinfo.h>
#include <unistd.h>

#include "platform/cp1251.h"
#include "platform/platform.h"
#include "platform/utf8.h"

static char output_encoding[64] = "UTF-8";
static bool output_is_utf8 = true;

static bool names_utf8(const char* name) {
    return strcasecmp(name, "UTF-8") == 0 || strcasecmp(name, "UTF8") == 0;
}

void use_output_encoding(const char* name) {
    snprintf(output_encoding, sizeof output_encoding, "%s", name);
    output_is_utf8 = names_utf8(name);
}

// The locale name LC_CTYPE takes from the environment: LC_ALL, LC_CTYPE,
// then LANG, the first one set and not empty; "" for none.
static const char* character_locale_name() {
    static const char* const VARIABLES[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* variable : VARIABLES) {
        const char* value = getenv(variable);
        if (value != nullptr && *value != '\0') return value;
    }
    return "";
}

// Whether the name alone settles UTF-8: none, C, POSIX, or an encoding of
// UTF-8 after the dot (en_US.UTF-8, C.utf8). Such a locale writes UTF-8
// where it is installed and leaves the C locale, whose messages are UTF-8
// too, where it is not; loading it would cost every run a good part of a
// millisecond and change nothing.
static bool name_settles_utf8(const char* name) {
    if (*name == '\0' || strcmp(name, "C") == 0 || strcmp(name, "POSIX") == 0) return true;
    const char* dot = strchr(name, '.');
    if (dot == nullptr) return false;
    char encoding[16] = "";
    size_t length = strcspn(dot + 1, "@");  // a modifier (@euro) follows the encoding
    if (length >= sizeof encoding) return false;
    memcpy(encoding, dot + 1, length);
    return names_utf8(encoding);
}

void select_output_encoding() {
    if (name_settles_utf8(character_locale_name())) {
        use_output_encoding("UTF-8");
        return;
    }
    setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    // The C and POSIX locales report plain ASCII, which has no Cyrillic.
    bool ascii_only = codeset == nullptr || *codeset == '\0' ||
                      strcmp(codeset, "ANSI_X3.4-1968") == 0 || strcasecmp(codeset, "ASCII") == 0;
    use_output_encoding(ascii_only ? "UTF-8" : codeset);
}

constexpr size_t NO_CONVERTER = static_cast<size_t>(-1);

// The catalogue in another encoding (KOI8-R, CP866, ...) through the
// system's converter: the bytes written, or NO_CONVERTER when it cannot be
// opened (no converter modules, no memory).
static size_t convert_by_iconv(const char* text, size_t length, char* out, size_t capacity) {
    iconv_t converter = iconv_open(output_encoding, "CP1251");
    if (converter == reinterpret_cast<iconv_t>(-1)) return NO_CONVERTER;
    char* in_pos = const_cast<char*>(text);
    size_t in_left = length;
    char* out_pos = out;
    size_t out_left = capacity;
    while (in_left > 0) {
        if (iconv(converter, &in_pos, &in_left, &out_pos, &out_left) != static_cast<size_t>(-1)) break;
        if (errno != EILSEQ && errno != EINVAL) break;  // E2BIG: out of room
        if (out_left == 0) break;
        *out_pos++ = '?';  // a character the terminal encoding cannot show
        out_left--;
        in_pos++;
        in_left--;
    }
    iconv(converter, nullptr, nullptr, &out_pos, &out_left);
    iconv_close(converter);
    return static_cast<size_t>(out_pos - out);
}

// UTF-8 (also for the C and POSIX locales) by the tool's own table; any
// other encoding by the system's converter, and UTF-8 where that cannot be
// had.
size_t convert_catalogue_text(const char* text, size_t length, char* out, size_t capacity) {
    size_t used = output_is_utf8 ? NO_CONVERTER : convert_by_iconv(text, length, out, capacity);
    return used != NO_CONVERTER ? used : cp1251_to_utf8(text, length, out, capacity);
}

static size_t locale_length(const char* text, size_t left, mbstate_t* state) {
    size_t length = mbrlen(text, left, state);
    if (length == 0 || length == static_cast<size_t>(-1) || length == static_cast<size_t>(-2)) {
        memset(state, 0, sizeof *state);
        return 1;
    }
    return length;
}

size_t character_prefix(const char* text, size_t length, size_t max_chars) {
    mbstate_t state{};
    size_t bytes = 0;
    for (size_t chars = 0; chars < max_chars && bytes < length; chars++) {
        const char* at = text + bytes;
        bytes += output_is_utf8 ? utf8_character_length(reinterpret_cast<const unsigned char*>(at), length - bytes)
                                : locale_length(at, length - bytes, &state);
    }
    return bytes;
}

// A run in the background writing to its terminal is stopped by SIGTTOU
// when the terminal is set to `stty tostop`, unless the signal is ignored.
void write_text(os_file stream, const char* text, size_t length) {
    struct sigaction ignore {}, before;
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    bool ignoring = sigaction(SIGTTOU, &ignore, &before) == 0;
    write_all(stream, text, length);  // a message that cannot be shown is not an error of the run
    if (ignoring) sigaction(SIGTTOU, &before, nullptr);
}

bool is_terminal(os_file file) { return isatty(static_cast<int>(file)) == 1; }
