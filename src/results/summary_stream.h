// A summary's JSON text read as a stream, piece by piece through a fixed
// buffer: the one place that holds the JSON library. A summary of any
// window is read in the same memory; only its positions grow with the
// window, and each of them is handed on as soon as it is read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "results/summary_reader.h"
#include "stats/stats.h"

// Errors come back as values, never as exceptions.
#define JSON_NOEXCEPTION
#include <nlohmann/json.hpp>

typedef nlohmann::json json;

// The keys read: at the top level, and in each element of "positions".
// Any other key's value is passed over unread.
struct summary_keys {
    const char* const* top;
    size_t top_count;
    const char* const* position;
    size_t position_count;
};

enum stream_end {
    stream_parsed,    // one JSON value, read to the end of the text
    stream_not_json,  // not JSON, longer than SUMMARY_TEXT_LIMIT, or more than a summary's keys can hold
    stream_not_read   // a read error
};

// What was read besides the document.
struct streamed_summary {
    stream_end end;
    int64_t position_count;  // the elements of "positions"; -1 when it is not an array or missing
};

// Reads the text from `source` to its end. `document` gets the top-level
// value with the keys in `keys.top` only, and with "positions" an empty
// array; each element of "positions" goes to take_position(element, n),
// n counting from 0, as soon as it is complete (the elements of the last
// "positions" when the key is given twice). Integers are exact at any
// size: one beyond 64 bits is kept as its digits in a binary value, which
// JSON text never gives; a fraction is the double nearest to its decimal.
streamed_summary read_summary_stream(summary_source source, const summary_keys& keys, json* document,
                                     void (*take_position)(const json& element, int64_t n));
