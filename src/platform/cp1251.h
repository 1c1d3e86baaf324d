// The catalogue's Windows-1251 texts as UTF-8, by the tool's own table: no
// converter of the system is needed, so the messages read right on any
// UTF-8 terminal or log whatever the system has installed.
#pragma once

#include <cstddef>

// Converts `length` Windows-1251 bytes to UTF-8, writing at most `capacity`
// bytes to `out` and never part of a character; returns the bytes written.
// The one byte the page leaves undefined (0x98) becomes "?".
size_t cp1251_to_utf8(const char* text, size_t length, char* out, size_t capacity);
