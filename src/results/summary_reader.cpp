#include "results/summary_reader.h"

// Errors come back as values, never as exceptions.
#define JSON_NOEXCEPTION
#include <nlohmann/json.hpp>

#include "results/summary.h"

typedef nlohmann::json json;

static int summaries_added = 0;

void start_merge() {
    summary = summary_counts{0, 0, 0, 0, 0, 0.0};
    window_length = 0;
    clear_window_sums();
    summaries_added = 0;
}

// A JSON integer too large for 64 bits arrives as a float: it is a sum the
// merge cannot hold, unless it was a fraction to begin with.
static summary_verdict too_large_or_malformed(const json& value, double limit) {
    if (!value.is_number_float()) return summary_malformed;
    double number = value.get<double>();
    return number >= limit || number <= -limit ? summary_overflow : summary_malformed;
}

static summary_verdict read_integer(const json& value, int64_t* number) {
    constexpr double beyond = 9223372036854775808.0;  // 2^63
    if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return summary_overflow;
    if (!value.is_number_integer()) return too_large_or_malformed(value, beyond);
    *number = value.get<int64_t>();
    return summary_added;
}

static summary_verdict read_count(const json& object, const char* key, int64_t* count) {
    auto found = object.find(key);
    if (found == object.end()) return summary_malformed;
    summary_verdict verdict = read_integer(*found, count);
    return verdict == summary_added && *count < 0 ? summary_malformed : verdict;
}

static summary_verdict read_square(const json& value, square_total* square) {
    constexpr double beyond = 18446744073709551616.0;  // 2^64
    if (value.is_number_unsigned()) {
        *square = value.get<uint64_t>();
        return summary_added;
    }
    if (value.is_number_integer()) return summary_malformed;  // negative
    return too_large_or_malformed(value, beyond);
}

// [channel 1, channel 2] of a key.
static const json* pair_at(const json& position, const char* key) {
    auto found = position.find(key);
    return found != position.end() && found->is_array() && found->size() == 2 ? &*found : nullptr;
}

static bool add_checked(int64_t* total, int64_t value) { return !__builtin_add_overflow(*total, value, total); }
static bool add_checked(square_total* total, square_total value) {
    return !__builtin_add_overflow(*total, value, total);
}

// Adds both channels of an integer pair into the two totals.
static summary_verdict add_pair(const json& position, const char* key, int64_t* total1, int64_t* total2) {
    const json* pair = pair_at(position, key);
    if (pair == nullptr) return summary_malformed;
    int64_t value1 = 0, value2 = 0;
    summary_verdict verdict = read_integer((*pair)[0], &value1);
    if (verdict == summary_added) verdict = read_integer((*pair)[1], &value2);
    if (verdict != summary_added) return verdict;
    return add_checked(total1, value1) && add_checked(total2, value2) ? summary_added : summary_overflow;
}

static summary_verdict add_squares(const json& position, int j) {
    const json* pair = pair_at(position, "sum_of_squares");
    if (pair == nullptr) return summary_malformed;
    square_total value1 = 0, value2 = 0;
    summary_verdict verdict = read_square((*pair)[0], &value1);
    if (verdict == summary_added) verdict = read_square((*pair)[1], &value2);
    if (verdict != summary_added) return verdict;
    return add_checked(&squares1[j], value1) && add_checked(&squares2[j], value2) ? summary_added : summary_overflow;
}

// The means and spreads are made again from the merged sums; here they
// only have to be there, as numbers or null.
static bool has_derived(const json& position, const char* key) {
    const json* pair = pair_at(position, key);
    if (pair == nullptr) return false;
    for (const json& value : *pair)
        if (!value.is_number() && !value.is_null()) return false;
    return true;
}

static bool names_position(const json& position, int j, int ofs_to, bool timed) {
    int64_t index = -1, offset = 0;
    return position.is_object() && read_integer(position.value("index", json()), &index) == summary_added &&
           index == j && read_integer(position.value("offset", json()), &offset) == summary_added &&
           offset == j - ofs_to && (!timed || position.value("time", json()).is_number()) &&
           has_derived(position, "mean") && has_derived(position, "sd") && has_derived(position, "se");
}

static summary_verdict add_position(const json& position, int j, int ofs_to, bool timed) {
    if (!names_position(position, j, ofs_to, timed)) return summary_malformed;
    summary_verdict verdict = add_pair(position, "sum", &sum1[j], &sum2[j]);
    if (verdict == summary_added) verdict = add_pair(position, "sign", &sign1[j], &sign2[j]);
    if (verdict == summary_added) verdict = add_squares(position, j);
    return verdict;
}

static summary_verdict add_positions(const json& positions, int ofs_to, int length, bool timed) {
    if (!positions.is_array() || positions.size() != static_cast<size_t>(length)) return summary_malformed;
    for (int j = 0; j < length; j++) {
        summary_verdict verdict = add_position(positions[static_cast<size_t>(j)], j, ofs_to, timed);
        if (verdict != summary_added) return verdict;
    }
    return summary_added;
}

static bool is_format(const json& document) {
    return document.is_object() && document.value("format", json()) == "kordanix-summary" &&
           document.value("version", json()).is_number_integer() && document.value("version", json()) == 1;
}

// The window's offsets, each 0 to OFFSET_LIMIT, and its length their sum.
static bool read_window(const json& document, int* ofs_to, int* ofs_after) {
    int64_t before = -1, after = -1, length = -1;
    if (read_count(document, "ofs_to", &before) != summary_added ||
        read_count(document, "ofs_after", &after) != summary_added ||
        read_count(document, "window_length", &length) != summary_added)
        return false;
    *ofs_to = static_cast<int>(before);
    *ofs_after = static_cast<int>(after);
    return before <= OFFSET_LIMIT && after <= OFFSET_LIMIT && length == before + after;
}

// 0 when the summary has no rate; -1 when its rate is not one a run takes.
static double read_rate(const json& document) {
    auto found = document.find("rate");
    if (found == document.end()) return 0.0;
    return found->is_number() && rate_in_range(found->get<double>()) ? found->get<double>() : -1.0;
}

static summary_verdict add_counts(const json& document) {
    int64_t kept = 0, event_frames = 0, events = 0;
    summary_verdict verdict = read_count(document, "kept_frames", &kept);
    if (verdict == summary_added) verdict = read_count(document, "event_frames", &event_frames);
    if (verdict == summary_added) verdict = read_count(document, "events", &events);
    if (verdict != summary_added) return verdict;
    bool fits = add_checked(&summary.kept_frames, kept) && add_checked(&summary.event_frames, event_frames) &&
                add_checked(&summary.events, events);
    return fits ? summary_added : summary_overflow;
}

// Whether this summary's window and rate are those of the merge, which the
// first summary sets.
static summary_verdict match_window(int ofs_to, int ofs_after, double rate) {
    if (summaries_added == 0) {
        summary.ofs_to = ofs_to;
        summary.ofs_after = ofs_after;
        summary.rate = rate;
        window_length = ofs_to + ofs_after;
    }
    if (ofs_to != summary.ofs_to || ofs_after != summary.ofs_after) return summary_other_window;
    return rate == summary.rate ? summary_added : summary_other_rate;
}

summary_verdict add_summary(const char* text, size_t length) {
    json document = json::parse(text, text + length, nullptr, false);
    int ofs_to = 0, ofs_after = 0;
    if (document.is_discarded() || !is_format(document) || !read_window(document, &ofs_to, &ofs_after))
        return summary_malformed;
    double rate = read_rate(document);
    if (rate < 0) return summary_malformed;
    summary_verdict verdict = match_window(ofs_to, ofs_after, rate);
    if (verdict == summary_added) verdict = add_counts(document);
    if (verdict == summary_added)
        verdict = add_positions(document.value("positions", json()), ofs_to, ofs_to + ofs_after, rate > 0);
    summaries_added++;
    return verdict;
}
