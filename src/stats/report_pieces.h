// A report is made in one fixed buffer and passed on to its file piece by
// piece as the buffer fills, so a window of any length takes the same
// memory. A writer asks for room before each part it writes (a line, a
// window position), giving the most that part can take.
#pragma once

#include <cstddef>

constexpr size_t REPORT_PIECE_BYTES = 512 * 1024;

// What takes each piece; false when it could not (the rest is then made
// but not passed on).
typedef bool report_taker(const char* bytes, size_t length);

// Starts a report; returns where its text begins.
char* start_report(report_taker* take);

// Before `most` bytes (at most REPORT_PIECE_BYTES) are written at `out`:
// when they might not fit, passes on what is made and returns the start
// of the buffer; else `out`.
char* report_room(char* out, size_t most);

// Passes on the rest, up to `out`; false when a piece was not taken.
bool finish_report(char* out);
