/*
 * Reads a length from the lead byte's high bits, then checks that each following byte is a
 * continuation byte.
 */
#include "platform/utf8.h"

size_t utf8_character_length(const unsigned char* text, size_t left) {
    unsigned char lead = text[0];
    // For example, lead 0xD0 shifted right by 5 is 0x6, so the character takes two bytes.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || length > left) return 1;
    for (size_t i = 1; i < length; i++)
        if ((text[i] & 0xC0) != 0x80) return 1;
    return length;
}
