#include "results/summary_stream.h"

#include <charconv>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

// ------------------------------------------------------------ exact integers

// The JSON library holds an integer literal in 64 bits, or as a double when
// it is larger: a merge of merges can write sums of squares up to 2^128 - 1
// that a double would round. Such a literal is kept as its digits instead,
// in a binary value, which JSON text never produces. A fraction is read as
// the double nearest to its decimal by std::from_chars, the same on every
// platform whatever its C library's strtod. (A literal beyond a double's
// range, over 308 digits, the library refuses as not JSON before it gets
// here.)
struct exact_integer_parser : nlohmann::detail::json_sax_dom_parser<json> {
    using json_sax_dom_parser::json_sax_dom_parser;
    bool number_float(double value, const std::string& text) {
        size_t first_digit = !text.empty() && text[0] == '-' ? 1 : 0;
        bool digits_only = text.find_first_not_of("0123456789", first_digit) == std::string::npos;
        if (!digits_only) {
            std::from_chars(text.data(), text.data() + text.size(), value);
            return json_sax_dom_parser::number_float(value, text);
        }
        json::binary_t digits(std::vector<uint8_t>(text.begin(), text.end()));
        return binary(digits);
    }
};

// ------------------------------------------------------------ the text

// The text is read in pieces into this buffer, whatever its length.
constexpr size_t PIECE_BYTES = 64 * 1024;
static char piece[PIECE_BYTES];
static size_t piece_length = 0;
static size_t piece_at = 0;  // the next byte to hand on
static summary_source text_source = nullptr;
static int64_t text_bytes = 0;  // read so far

enum source_state { source_reading, source_ended, source_failed, source_too_long };
static source_state source = source_reading;

// Reads the next piece; false at the end, on a read error and past the
// limit.
static bool read_piece() {
    if (source != source_reading) return false;
    int64_t got = text_source(piece, PIECE_BYTES);
    if (got <= 0) {
        source = got < 0 ? source_failed : source_ended;
        return false;
    }
    text_bytes += got;
    if (text_bytes > SUMMARY_TEXT_LIMIT) {
        source = source_too_long;
        return false;
    }
    piece_length = static_cast<size_t>(got);
    piece_at = 0;
    return true;
}

// The library gathers each string and number whole, and the white space
// and punctuation between two of them; here they are kept short, so that
// no text makes it hold more. White space outside strings is handed on one
// byte of a run (the rest means nothing), and a string or number longer
// than LITERAL_LIMIT (no summary has one near that long) ends the text
// there: it is not a summary. Punctuation alone between two values is as
// long as the values nest deep at most.
constexpr int64_t LITERAL_LIMIT = 256 * 1024;
static bool in_string = false;
static bool after_backslash = false;
static int64_t literal_bytes = 0;  // of the string or number being handed on
static bool literal_too_long = false;

static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
static bool in_number(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

static void note_byte(char c) {
    if (in_string) {
        in_string = after_backslash || c != '"';
        after_backslash = !after_backslash && c == '\\';
        literal_bytes++;
    } else {
        in_string = c == '"';
        literal_bytes = in_string ? 1 : in_number(c) ? literal_bytes + 1 : 0;
    }
    literal_too_long = literal_too_long || literal_bytes > LITERAL_LIMIT;
}

// Whether a byte is there to hand on.
static bool byte_ready() { return !literal_too_long && (piece_at < piece_length || read_piece()); }

// Hands on a byte: moves past it, and past the white space after white
// space outside a string.
static void pass_byte() {
    char c = piece[piece_at++];
    note_byte(c);
    if (in_string || !is_space(c)) return;
    while (byte_ready() && is_space(piece[piece_at])) piece_at++;
}

// Reads the rest of the text unparsed: a read error or the limit decides
// what a text that is not a summary is, as when it was read whole.
static void read_to_end() {
    piece_at = piece_length;
    while (read_piece()) piece_at = piece_length;
}

static void start_text(summary_source from) {
    text_source = from;
    text_bytes = 0;
    source = source_reading;
    piece_length = piece_at = 0;
    in_string = after_backslash = literal_too_long = false;
    literal_bytes = 0;
}

// The text as the library reads it: an input iterator over the bytes handed
// on, at its end where no byte is ready.
struct text_iterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;
    bool is_end;
    char operator*() const { return piece[piece_at]; }
    text_iterator& operator++() {
        pass_byte();
        return *this;
    }
    bool operator==(const text_iterator& other) const {
        return (is_end || !byte_ready()) == (other.is_end || !byte_ready());
    }
};

// ------------------------------------------------------------ the values

// A summary nests 5 deep, and the values of its keys take a few KiB beside
// its positions and in one position: a text that nests deeper than
// DEPTH_LIMIT, or whose values kept would take more than these budgets, is
// not a summary. A value costs VALUE_COST and the bytes of its text.
constexpr int DEPTH_LIMIT = 64;
constexpr int64_t TOP_BUDGET = 256 * 1024;
constexpr int64_t ELEMENT_BUDGET = 64 * 1024;
constexpr int64_t VALUE_COST = 64;

static summary_keys keys_read;
static void (*position_taker)(const json& element, int64_t n) = nullptr;
static exact_integer_parser* top_builder = nullptr;      // of the document
static exact_integer_parser* element_builder = nullptr;  // of `element`
static json element;  // the element of "positions" being read

static int depth = 0;            // containers open
static int passing_over = -1;    // while >= 0: the value of a key in an object at this depth is not kept
static bool positions_next = false;  // the key just read is the top level's "positions"
static bool in_positions = false;    // its array is open, at depth 2; its elements at depth 2 on
static int64_t positions_count = -1;
static int64_t top_cost = 0;
static int64_t element_cost = 0;

static void start_values(const summary_keys& keys, void (*take_position)(const json&, int64_t)) {
    keys_read = keys;
    position_taker = take_position;
    depth = 0;
    passing_over = -1;
    positions_next = in_positions = false;
    positions_count = -1;
    top_cost = element_cost = 0;
}

static bool is_one_of(const std::string& key, const char* const* names, size_t count) {
    for (size_t i = 0; i < count; i++)
        if (key == names[i]) return true;
    return false;
}

// Whether the next value, costing `cost`, fits its budget: an element's own
// budget starts with it.
static bool kept_within_budget(int64_t cost) {
    if (!in_positions) return (top_cost += cost) <= TOP_BUDGET;
    if (depth == 2) element_cost = 0;
    return (element_cost += cost) <= ELEMENT_BUDGET;
}

static exact_integer_parser& builder() { return in_positions ? *element_builder : *top_builder; }

// An element of "positions" has ended: it is handed on.
static void element_ended() {
    if (in_positions && depth == 2) position_taker(element, positions_count++);
}

// A value that is not a container: string, number, true, false or null.
template <typename forward_type>
static bool scalar(int64_t text_length, forward_type forward) {
    positions_next = false;
    if (passing_over >= 0) {
        if (depth == passing_over) passing_over = -1;
        return true;
    }
    if (!kept_within_budget(VALUE_COST + text_length) || !forward(builder())) return false;
    element_ended();
    return true;
}

static bool start_in(exact_integer_parser& to, bool is_array) {
    return is_array ? to.start_array(static_cast<size_t>(-1)) : to.start_object(static_cast<size_t>(-1));
}

static bool container_started(bool is_array) {
    bool opens_positions = positions_next && is_array;
    positions_next = false;
    if (depth == DEPTH_LIMIT) return false;
    if (passing_over >= 0) {
        depth++;
        return true;
    }
    bool kept = kept_within_budget(VALUE_COST) && start_in(builder(), is_array);
    depth++;
    if (opens_positions) in_positions = true, positions_count = 0;
    return kept;
}

static bool container_ended(bool is_array) {
    depth--;
    if (passing_over >= 0) {
        if (depth == passing_over) passing_over = -1;
        return true;
    }
    bool closes_positions = in_positions && depth == 1;
    if (closes_positions) in_positions = false;
    exact_integer_parser& to = builder();
    if (!(is_array ? to.end_array() : to.end_object())) return false;
    element_ended();
    return true;
}

// A key of the top level or of an element of "positions" that is not read
// has its value passed over.
static bool key_read(std::string& key) {
    if (passing_over >= 0) return true;
    bool top_level = depth == 1 && !in_positions;
    bool of_element = in_positions && depth == 3;
    if ((top_level && !is_one_of(key, keys_read.top, keys_read.top_count)) ||
        (of_element && !is_one_of(key, keys_read.position, keys_read.position_count))) {
        passing_over = depth;
        return true;
    }
    if (top_level && key == "positions") positions_next = true, positions_count = -1;
    return kept_within_budget(VALUE_COST + static_cast<int64_t>(key.size())) && builder().key(key);
}

// The library's SAX interface, each event handed to the functions above.
struct summary_router {
    bool null() {
        return scalar(0, [](exact_integer_parser& to) { return to.null(); });
    }
    bool boolean(bool value) {
        return scalar(0, [value](exact_integer_parser& to) { return to.boolean(value); });
    }
    bool number_integer(json::number_integer_t value) {
        return scalar(0, [value](exact_integer_parser& to) { return to.number_integer(value); });
    }
    bool number_unsigned(json::number_unsigned_t value) {
        return scalar(0, [value](exact_integer_parser& to) { return to.number_unsigned(value); });
    }
    bool number_float(json::number_float_t value, const std::string& text) {
        return scalar(static_cast<int64_t>(text.size()),
                      [value, &text](exact_integer_parser& to) { return to.number_float(value, text); });
    }
    bool string(std::string& value) {
        return scalar(static_cast<int64_t>(value.size()), [&value](exact_integer_parser& to) { return to.string(value); });
    }
    bool binary(json::binary_t& value) {
        return scalar(static_cast<int64_t>(value.size()), [&value](exact_integer_parser& to) { return to.binary(value); });
    }
    bool start_object(size_t) { return container_started(false); }
    bool key(std::string& key) { return key_read(key); }
    bool end_object() { return container_ended(false); }
    bool start_array(size_t) { return container_started(true); }
    bool end_array() { return container_ended(true); }
    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

streamed_summary read_summary_stream(summary_source source_of_text, const summary_keys& keys, json* document,
                                     void (*take_position)(const json& element, int64_t n)) {
    start_text(source_of_text);
    start_values(keys, take_position);
    *document = json();
    exact_integer_parser top(*document, false), one(element, false);
    top_builder = &top, element_builder = &one;
    summary_router router;
    bool parsed = json::sax_parse(text_iterator{false}, text_iterator{true}, &router);
    read_to_end();
    element = json();
    if (source == source_failed) return streamed_summary{stream_not_read, -1};
    bool whole = parsed && !literal_too_long && source == source_ended;
    return streamed_summary{whole ? stream_parsed : stream_not_json, positions_count};
}
