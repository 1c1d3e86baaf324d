// Numbers as text for the summary and the plot: the same bytes on every
// platform and in every locale (never printf, whose decimal point follows
// the locale). Each put_* writes at `out` and returns the end of what it
// wrote.
#pragma once

#include <cstddef>
#include <cstdint>

#include "stats/stats.h"

// Room for any number these write.
constexpr size_t NUMBER_BYTES = 48;

// A whole number, exactly.
char* put_int(char* out, int64_t value);
char* put_wide(char* out, square_total value);
char* put_signed_wide(char* out, __int128 value);

// The shortest text that reads back as the same double; a whole value
// keeps a ".0" so that it reads as a fraction, not as a count.
char* put_decimal(char* out, double value);

// `text` without its terminating zero.
char* put_text(char* out, const char* text);
