// UTF-8 characters, for cutting a message without splitting one.
#pragma once

#include <cstddef>

// Length in bytes of the UTF-8 character at `text` (`left` bytes remain),
// or 1 when no valid character starts there. A character beyond the Basic
// Multilingual Plane, a surrogate pair in UTF-16, is one of four bytes.
size_t utf8_character_length(const unsigned char* text, size_t left);
