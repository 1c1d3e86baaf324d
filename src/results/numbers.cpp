/*
 * Writes integers, 128-bit totals, doubles and plain text as bytes that do not depend on the
 * locale, each writer returning the end of what it wrote so calls can be chained.
 */
#include "results/numbers.h"

#include <charconv>
#include <cstring>

char* put_int(char* out, int64_t value) { return std::to_chars(out, out + NUMBER_BYTES, value).ptr; }

// 128 bits have at most 39 decimal digits: written from the right.
char* put_wide(char* out, square_total value) {
    char digits[40];
    size_t count = 0;
    // Digits come out least significant first; a do loop writes "0" for zero, and the copy below
    // reverses them.
    do {
        digits[count++] = static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    for (size_t i = 0; i < count; i++) out[i] = digits[count - 1 - i];
    return out + count;
}

char* put_signed_wide(char* out, __int128 value) {
    if (value >= 0) return put_wide(out, static_cast<square_total>(value));
    *out = '-';
    // Negating after the cast to unsigned gives the magnitude even of the most negative value,
    // without signed overflow.
    return put_wide(out + 1, -static_cast<square_total>(value));
}

char* put_decimal(char* out, double value) {
    // Two bytes are held back for the ".0" that may follow.
    char* end = std::to_chars(out, out + NUMBER_BYTES - 2, value).ptr;
    size_t length = static_cast<size_t>(end - out);
    // "2.5" or "1e+22" is kept as it is; 3 is written "3" and becomes "3.0".
    if (memchr(out, '.', length) != nullptr || memchr(out, 'e', length) != nullptr) return end;
    return put_text(end, ".0");
}

char* put_text(char* out, const char* text) {
    size_t length = strlen(text);
    memcpy(out, text, length);
    return out + length;
}
