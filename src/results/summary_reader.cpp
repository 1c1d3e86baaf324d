#include "results/summary_reader.h"

#include <cstdint>
#include <cstring>
#include <iterator>

#include "results/across.h"
#include "results/difference.h"
#include "results/exact.h"
#include "results/summary.h"
#include "results/summary_stream.h"
#include "stats/epochs.h"

static int summaries_added = 0;

// The sums and sign balances, which may be negative, and the baseline sums
// are added in 128 bits and checked only once every summary is in: a
// total that leaves 64 bits and comes back gives the same bytes whatever
// the order or grouping of the summaries.
static __int128 merged_sums[2][WINDOW_CAPACITY];
static __int128 merged_signs[2][WINDOW_CAPACITY];
static __int128 merged_baseline[2];

// Only the window's positions, as the window sums are cleared: nothing is
// merged beyond it, and window_length changes only once they are cleared.
static void clear_merged_sums() {
    for (int c = 0; c < 2; c++) {
        memset(merged_sums[c], 0, static_cast<size_t>(window_length) * sizeof merged_sums[c][0]);
        memset(merged_signs[c], 0, static_cast<size_t>(window_length) * sizeof merged_signs[c][0]);
    }
    memset(merged_baseline, 0, sizeof merged_baseline);
}

void start_merge() {
    clear_merged_sums();
    clear_window_sums();  // those of the window read last, before it is forgotten
    summary = summary_counts{0, 0, 0, 0, 0, 0.0, 0};
    window_length = 0;
    epochs = epoch_settings{false, false, {0, 0}, false};
    summaries_added = 0;
    across_merge = difference_result = false;
}

// ------------------------------------------------- exact integers

// A JSON integer of any size: its sign and magnitude, `beyond` when the
// magnitude needs more than 128 bits.
struct exact_integer {
    bool negative;
    bool beyond;
    unsigned __int128 magnitude;
};

// The digits of an integer literal kept as a binary value (summary_stream.h).
static exact_integer from_digits(const json::binary_t& text) {
    exact_integer number = {!text.empty() && text[0] == '-', false, 0};
    for (size_t i = number.negative ? 1 : 0; i < text.size() && !number.beyond; i++) {
        number.beyond = __builtin_mul_overflow(number.magnitude, 10, &number.magnitude) ||
                        __builtin_add_overflow(number.magnitude, text[i] - '0', &number.magnitude);
    }
    return number;
}

// False when the value is not an integer (a fraction, a float such as 1e3,
// a string, ...).
static bool read_exact(const json& value, exact_integer* number) {
    if (value.is_number_unsigned()) {
        *number = exact_integer{false, false, value.get<uint64_t>()};
    } else if (value.is_number_integer()) {
        int64_t signed_value = value.get<int64_t>();
        auto magnitude = static_cast<uint64_t>(signed_value);
        *number = exact_integer{signed_value < 0, false, signed_value < 0 ? 0 - magnitude : magnitude};
    } else if (value.is_binary()) {
        *number = from_digits(value.get_binary());
    } else {
        return false;
    }
    return true;
}

// An int64_t, -2^63 to 2^63 - 1; summary_overflow beyond.
static summary_verdict to_int64(const exact_integer& number, int64_t* result) {
    unsigned __int128 limit = (static_cast<unsigned __int128>(1) << 63) - (number.negative ? 0 : 1);
    if (number.beyond || number.magnitude > limit) return summary_overflow;
    auto magnitude = static_cast<uint64_t>(number.magnitude);
    *result = static_cast<int64_t>(number.negative ? 0 - magnitude : magnitude);
    return summary_added;
}

static summary_verdict read_integer(const json& value, int64_t* number) {
    exact_integer exact;
    return read_exact(value, &exact) ? to_int64(exact, number) : summary_malformed;
}

// A count is never negative, whatever its size.
static summary_verdict read_count(const json& object, const char* key, int64_t* count) {
    auto found = object.find(key);
    exact_integer exact;
    if (found == object.end() || !read_exact(*found, &exact) || exact.negative) return summary_malformed;
    return to_int64(exact, count);
}

// A sum of squares: never negative, up to 2^128 - 1.
static summary_verdict read_square(const json& value, square_total* square) {
    exact_integer exact;
    if (!read_exact(value, &exact) || exact.negative) return summary_malformed;
    if (exact.beyond) return summary_overflow;
    *square = exact.magnitude;
    return summary_added;
}

// A sum of products: -2^127 to 2^127 - 1.
static summary_verdict read_product(const json& value, product_total* product) {
    exact_integer exact;
    if (!read_exact(value, &exact)) return summary_malformed;
    unsigned __int128 limit = (static_cast<unsigned __int128>(1) << 127) - (exact.negative ? 0 : 1);
    if (exact.beyond || exact.magnitude > limit) return summary_overflow;
    *product = static_cast<product_total>(exact.negative ? 0 - exact.magnitude : exact.magnitude);
    return summary_added;
}

// ------------------------------------------------------------ the summary

// [channel 1, channel 2] of a key.
static const json* pair_at(const json& position, const char* key) {
    auto found = position.find(key);
    return found != position.end() && found->is_array() && found->size() == 2 ? &*found : nullptr;
}

static bool add_checked(int64_t* total, int64_t value) { return !__builtin_add_overflow(*total, value, total); }
static bool add_checked(square_total* total, square_total value) {
    return !__builtin_add_overflow(*total, value, total);
}
static bool add_checked(product_total* total, product_total value) {
    return !__builtin_add_overflow(*total, value, total);
}

// Both channels of a pair, each read by `read`.
template <typename value_type>
static summary_verdict read_pair(const json& object, const char* key,
                                 summary_verdict (*read)(const json&, value_type*), value_type* both) {
    const json* pair = pair_at(object, key);
    if (pair == nullptr) return summary_malformed;
    summary_verdict verdict = read((*pair)[0], &both[0]);
    return verdict == summary_added ? read((*pair)[1], &both[1]) : verdict;
}

// What this summary states beside its positions, to check each position's
// sums against: sums that no samples can have are not a summary.
static int64_t stated_events = 0;
static int64_t stated_event_frames = 0;
static int64_t stated_baseline_sum[2];
static square_total stated_baseline_squares[2];

// Any number: an integer too large for 64 bits is kept as its digits.
static bool is_number(const json& value) { return value.is_number() || value.is_binary(); }

// The means and spreads are made again from the merged sums; here they
// only have to be there, as numbers or null.
static bool has_derived(const json& position, const char* key) {
    const json* pair = pair_at(position, key);
    if (pair == nullptr) return false;
    for (const json& value : *pair)
        if (!is_number(value) && !value.is_null()) return false;
    return true;
}

// One position's sums, per channel, as the summary states them.
struct position_sums {
    int64_t sum[2];
    int64_t sign[2];
    square_total squares[2];
    product_total products[2];
};

// A position as it was read, kept until the whole summary is, when what it
// is checked against is known: the window, the rate and the settings may
// come after the positions (keys are in any order).
struct read_position_entry {
    position_sums sums;
    double means[2];
    int64_t offset;
    summary_verdict sums_read : 8;      // of its sums, sign balances and sums of squares, in that order
    summary_verdict products_read : 8;  // of its sums of products
    bool named : 1;                     // an object, its index its place, its mean, sd and se numbers or null
    bool timed : 1;                     // it has a time, a number
    bool has_offset : 1;                // an integer offset
    bool means_are_numbers : 1;
};
static read_position_entry read_positions[WINDOW_CAPACITY];

static bool names_position(const read_position_entry& position, int j, int ofs_to, bool timed) {
    return position.named && position.has_offset && position.offset == j - ofs_to && (!timed || position.timed);
}

static summary_verdict read_sums(const json& position, position_sums* sums) {
    summary_verdict verdict = read_pair(position, "sum", read_integer, sums->sum);
    if (verdict == summary_added) verdict = read_pair(position, "sign", read_integer, sums->sign);
    if (verdict == summary_added) verdict = read_pair(position, "sum_of_squares", read_square, sums->squares);
    return verdict;
}

// Element n of "positions" as read.
static void read_position(const json& element, int64_t n, read_position_entry* read) {
    read_position_entry& entry = *read;
    entry = read_position_entry{{}, {0, 0}, 0, summary_malformed, summary_malformed, false, false, false, false};
    if (!element.is_object()) return;
    int64_t index = -1;
    entry.named = read_integer(element.value("index", json()), &index) == summary_added && index == n &&
                  has_derived(element, "mean") && has_derived(element, "sd") && has_derived(element, "se");
    entry.timed = is_number(element.value("time", json()));
    entry.has_offset = read_integer(element.value("offset", json()), &entry.offset) == summary_added;
    entry.sums_read = read_sums(element, &entry.sums);
    entry.products_read = read_pair(element, "sum_of_products", read_product, entry.sums.products);
    const json* means = pair_at(element, "mean");
    entry.means_are_numbers = means != nullptr && (*means)[0].is_number() && (*means)[1].is_number();
    if (entry.means_are_numbers) entry.means[0] = (*means)[0].get<double>(), entry.means[1] = (*means)[1].get<double>();
}

// A text that can be read again has only its first positions held: those
// of a short window. A longer window's are read again once the rest of
// the summary is checked.
constexpr int64_t HELD_BEFORE_READING_AGAIN = 2 * OFFSET_LIMIT;
static int64_t positions_held = WINDOW_CAPACITY;  // for the text being read
static bool read_again = false;                   // a position was not held
// "positions" given twice is read from its last array: the arrays with
// elements in the text, and in the text read again the one being read.
static int position_arrays = 0;
static int position_array_now = 0;

// Holds element n of "positions" as read_positions[n]. Past the widest
// window there is no room, and no need: the count of positions refuses the
// summary.
static void keep_position(const json& element, int64_t n) {
    if (n == 0) position_arrays++;
    if (n >= WINDOW_CAPACITY) return;
    if (n >= positions_held) {
        read_again = true;
        return;
    }
    read_position(element, n, &read_positions[n]);
}

// Whether windows can have these sums: no spread below zero, with the
// baseline taken off too.
static bool could_be_summed(const position_sums& sums, int ofs_to) {
    for (int c = 0; c < 2; c++) {
        if (!spread_is_possible(sums.sum[c], sums.squares[c], stated_events)) return false;
        baseline_sums baseline = {ofs_to, stated_baseline_sum[c], stated_baseline_squares[c], sums.products[c]};
        if (epochs.baseline && !corrected_spread_is_possible(sums.sum[c], sums.squares[c], stated_events, baseline))
            return false;
    }
    return true;
}

static bool add_sums(const position_sums& sums, int j) {
    for (int c = 0; c < 2; c++) {
        merged_sums[c][j] += sums.sum[c];
        merged_signs[c][j] += sums.sign[c];
    }
    bool fits = add_checked(&squares1[j], sums.squares[0]) && add_checked(&squares2[j], sums.squares[1]);
    return fits && (!epochs.baseline ||
                    (add_checked(&products1[j], sums.products[0]) && add_checked(&products2[j], sums.products[1])));
}

static summary_verdict add_position(const read_position_entry& position, int j) {
    summary_verdict verdict = position.sums_read;
    if (verdict == summary_added && epochs.baseline) verdict = position.products_read;
    if (verdict != summary_added) return verdict;
    if (!could_be_summed(position.sums, summary.ofs_to)) return summary_malformed;
    return add_sums(position.sums, j) ? summary_added : summary_overflow;
}

static bool is_format(const json& document) {
    return document.is_object() && document.value("format", json()) == "kordanix-summary" &&
           document.value("version", json()).is_number_integer() && document.value("version", json()) == SUMMARY_VERSION;
}

// The window's offsets, each 0 to LONG_OFFSET_LIMIT (a run with --long-window
// has them), and its length their sum.
static bool read_window(const json& document, int* ofs_to, int* ofs_after) {
    int64_t before = -1, after = -1, length = -1;
    if (read_count(document, "ofs_to", &before) != summary_added ||
        read_count(document, "ofs_after", &after) != summary_added ||
        read_count(document, "window_length", &length) != summary_added)
        return false;
    *ofs_to = static_cast<int>(before);
    *ofs_after = static_cast<int>(after);
    return before <= LONG_OFFSET_LIMIT && after <= LONG_OFFSET_LIMIT && length == before + after;
}

// 0 when the summary has no rate; -1 when its rate is not one a run takes.
static double read_rate(const json& document) {
    auto found = document.find("rate");
    if (found == document.end()) return 0.0;
    return found->is_number() && rate_in_range(found->get<double>()) ? found->get<double>() : -1.0;
}

// A summary holds one recording at least: one without the count is not
// taken for one.
static summary_verdict add_counts(const json& document) {
    int64_t recordings = 0, kept = 0, event_frames = 0, events = 0;
    summary_verdict verdict = read_count(document, "recordings", &recordings);
    if (verdict == summary_added && recordings < 1) return summary_malformed;
    if (verdict == summary_added) verdict = read_count(document, "kept_frames", &kept);
    if (verdict == summary_added) verdict = read_count(document, "event_frames", &event_frames);
    if (verdict == summary_added) verdict = read_count(document, "events", &events);
    if (verdict != summary_added) return verdict;
    // Every summed window is around a kept event frame.
    if (events > event_frames || event_frames > kept) return summary_malformed;
    stated_events = events;
    stated_event_frames = event_frames;
    bool fits = add_checked(&summary.recordings, recordings) && add_checked(&summary.kept_frames, kept) &&
                add_checked(&summary.event_frames, event_frames) &&
                add_checked(&summary.events, events);
    return fits ? summary_added : summary_overflow;
}

// A setting of the epoch options: false when the summary names none.
static bool read_switch(const json& document, const char* key, bool* on) {
    auto found = document.find(key);
    *on = found != document.end() && found->is_boolean() && found->get<bool>();
    return found == document.end() || found->is_boolean();
}

// null, or the limits of both channels, each 1 to 65535.
static bool read_limits(const json& document, int* limits) {
    auto found = document.find("reject");
    limits[0] = limits[1] = 0;
    if (found == document.end() || found->is_null()) return true;
    const json* pair = pair_at(document, "reject");
    int64_t first = 0, second = 0;
    if (pair == nullptr || read_integer((*pair)[0], &first) != summary_added ||
        read_integer((*pair)[1], &second) != summary_added)
        return false;
    limits[0] = static_cast<int>(first), limits[1] = static_cast<int>(second);
    return first >= 1 && first <= 65535 && second >= 1 && second <= 65535;
}

// The keys the window options wrote: a summary has all of them, or (made
// before those options) none.
static const char* const SETTINGS_KEYS[] = {"clear_flags", "contiguous", "reject", "baseline", "skipped"};

static bool has_all_settings_or_none(const json& document) {
    size_t present = 0;
    for (const char* key : SETTINGS_KEYS) present += document.contains(key) ? 1 : 0;
    // A difference summary has its skipped counts in each side instead.
    size_t all = std::size(SETTINGS_KEYS) - (document.contains("difference") && !document.contains("skipped") ? 1 : 0);
    return present == 0 || present == all;
}

static bool read_settings(const json& document, int ofs_to, epoch_settings* settings) {
    return has_all_settings_or_none(document) && read_switch(document, "clear_flags", &settings->clear_flags) &&
           read_switch(document, "contiguous", &settings->contiguous) && read_limits(document, settings->reject) &&
           read_switch(document, "baseline", &settings->baseline) && (!settings->baseline || ofs_to >= 1);
}

static bool same_settings(const epoch_settings& a, const epoch_settings& b) {
    return a.clear_flags == b.clear_flags && a.contiguous == b.contiguous && a.reject[0] == b.reject[0] &&
           a.reject[1] == b.reject[1] && a.baseline == b.baseline;
}

// With --baseline: the sums of the windows' baseline sums and of their
// squares, which must be sums that windows can have.
static summary_verdict add_baseline_sums(const json& document) {
    summary_verdict verdict = read_pair(document, "baseline_sum", read_integer, stated_baseline_sum);
    if (verdict == summary_added)
        verdict = read_pair(document, "baseline_sum_of_squares", read_square, stated_baseline_squares);
    if (verdict != summary_added) return verdict;
    for (int c = 0; c < 2; c++)
        if (!spread_is_possible(stated_baseline_sum[c], stated_baseline_squares[c], stated_events))
            return summary_malformed;
    for (int c = 0; c < 2; c++) merged_baseline[c] += stated_baseline_sum[c];
    bool fits = add_checked(&baseline_squares[0], stated_baseline_squares[0]) &&
                add_checked(&baseline_squares[1], stated_baseline_squares[1]);
    return fits ? summary_added : summary_overflow;
}

// The skipped counts, when the summary has them, and with --baseline the
// baseline sums.
static summary_verdict add_epoch_counts(const json& document) {
    int64_t dropout = 0, amplitude = 0;
    auto skipped = document.find("skipped");
    if (skipped != document.end()) {
        summary_verdict verdict = read_count(*skipped, "dropout", &dropout);
        if (verdict == summary_added) verdict = read_count(*skipped, "amplitude", &amplitude);
        if (verdict != summary_added) return verdict;
    }
    // A skipped window is a qualifying event's too, never summed.
    int64_t unsummed = stated_event_frames - stated_events;
    if (dropout > unsummed || amplitude > unsummed - dropout) return summary_malformed;
    if (!add_checked(&skipped_for_dropout, dropout) || !add_checked(&skipped_for_amplitude, amplitude))
        return summary_overflow;
    return epochs.baseline ? add_baseline_sums(document) : summary_added;
}

// Whether this summary's window and rate are those of the merge, which the
// first summary sets.
static summary_verdict match_window(int ofs_to, int ofs_after, double rate, const epoch_settings& settings) {
    if (summaries_added == 0) {
        summary.ofs_to = ofs_to;
        summary.ofs_after = ofs_after;
        summary.rate = rate;
        window_length = ofs_to + ofs_after;
        epochs = settings;
    }
    if (ofs_to != summary.ofs_to || ofs_after != summary.ofs_after) return summary_other_window;
    if (rate != summary.rate) return summary_other_rate;
    return same_settings(settings, epochs) ? summary_added : summary_other_settings;
}

// ------------------------------------------------------------ units

// Whether the summaries read are difference summaries: the first one says.
static bool units_are_differences = false;

static bool is_difference(const json& document) {
    auto found = document.find("difference");
    return found != document.end() && *found == true;
}

// A difference summary only as a unit of an across merge, and then every
// unit one.
static summary_verdict match_kind(const json& document) {
    bool difference = is_difference(document);
    if (difference && !across_merge) return summary_difference;
    if (summaries_added == 0) units_are_differences = difference;
    return difference == units_are_differences ? summary_added : summary_other_settings;
}

// The unit's mean at position j, from its own events and sums, which
// add_position has read and checked. A unit with no events has none.
static void add_unit_means(const position_sums& sums, int j) {
    if (stated_events == 0) return;
    for (int c = 0; c < 2; c++) {
        baseline_sums baseline = {summary.ofs_to, stated_baseline_sum[c], 0, 0};
        add_unit_mean(j, c + 1, epochs.baseline ? nearest_corrected_mean(sums.sum[c], stated_events, baseline)
                                                : nearest_mean(sums.sum[c], stated_events));
    }
}

// The counts of one side of a difference summary, added into its side's.
static summary_verdict add_side_counts(const json& document, const char* key, side_counts* side) {
    auto found = document.find(key);
    if (found == document.end() || !found->is_object()) return summary_malformed;
    int64_t counts[6] = {0, 0, 0, 0, 0, 0};
    const char* const keys[4] = {"recordings", "kept_frames", "event_frames", "events"};
    for (int i = 0; i < 4; i++)
        if (summary_verdict verdict = read_count(*found, keys[i], &counts[i]); verdict != summary_added) return verdict;
    auto skipped = found->find("skipped");
    if (skipped == found->end()) return summary_malformed;
    summary_verdict verdict = read_count(*skipped, "dropout", &counts[4]);
    if (verdict == summary_added) verdict = read_count(*skipped, "amplitude", &counts[5]);
    if (verdict != summary_added) return verdict;
    // A side holds a recording and an event at least, its counts those a
    // run can have.
    bool possible = counts[0] >= 1 && counts[3] >= 1 && counts[3] <= counts[2] && counts[2] <= counts[1] &&
                    counts[4] <= counts[2] - counts[3] && counts[5] <= counts[2] - counts[3] - counts[4];
    if (!possible) return summary_malformed;
    int64_t* totals[6] = {&side->recordings, &side->kept_frames, &side->event_frames, &side->events,
                          &side->skipped_for_dropout, &side->skipped_for_amplitude};
    for (int i = 0; i < 6; i++)
        if (!add_checked(totals[i], counts[i])) return summary_overflow;
    return summary_added;
}

// A difference summary as a unit: its sides' counts; its stated means
// come with its positions.
static summary_verdict add_difference_counts(const json& document) {
    difference_result = true;
    summary_verdict verdict = add_side_counts(document, "minuend", &difference_sides[0]);
    return verdict == summary_added ? add_side_counts(document, "subtrahend", &difference_sides[1]) : verdict;
}

// ------------------------------------------------------------ positions

// Position j of the summary whose other keys are read and checked: its
// sums added, and in an across merge the unit's mean (a difference
// summary's stated one).
static bool positions_timed = false;  // the summary has a rate: each position a time

static summary_verdict take_position(const read_position_entry& position, int j) {
    if (!names_position(position, j, summary.ofs_to, positions_timed)) return summary_malformed;
    if (units_are_differences) {
        if (!position.means_are_numbers) return summary_malformed;
        add_unit_mean(j, 1, position.means[0]);
        add_unit_mean(j, 2, position.means[1]);
        return summary_added;
    }
    summary_verdict verdict = add_position(position, j);
    if (verdict == summary_added && across_merge) add_unit_means(position.sums, j);
    return verdict;
}

static summary_verdict take_held_positions() {
    for (int j = 0; j < window_length; j++)
        if (summary_verdict verdict = take_position(read_positions[j], j); verdict != summary_added) return verdict;
    return summary_added;
}

// The verdict on the positions read again so far: the first refusal.
static summary_verdict positions_verdict = summary_added;

static void take_position_read_again(const json& element, int64_t n) {
    if (n == 0) position_array_now++;
    if (position_array_now != position_arrays || n >= window_length || positions_verdict != summary_added) return;
    read_position_entry position;
    read_position(element, n, &position);
    positions_verdict = take_position(position, static_cast<int>(n));
}

// The text read again from its start, each position taken as it comes.
static summary_verdict read_positions_again(summary_source source, summary_rewind rewind, const summary_keys& keys) {
    if (!rewind()) return summary_not_read;
    json document;
    positions_verdict = summary_added;
    position_array_now = 0;
    streamed_summary read = read_summary_stream(source, keys, &document, take_position_read_again);
    if (read.end == stream_not_read) return summary_not_read;
    if (read.end != stream_parsed || read.position_count != window_length) return summary_malformed;
    return positions_verdict;
}

// The keys the checks read; the values of any other are passed over
// unread.
static const char* const TOP_KEYS[] = {
    "format", "version", "ofs_to", "ofs_after", "window_length", "rate", "clear_flags", "contiguous", "reject",
    "baseline", "skipped", "recordings", "kept_frames", "event_frames", "events", "baseline_sum",
    "baseline_sum_of_squares", "difference", "minuend", "subtrahend", "positions"};
static const char* const POSITION_KEYS[] = {"index", "offset", "time", "mean", "sd", "se",
                                            "sum", "sign", "sum_of_squares", "sum_of_products"};

summary_verdict add_summary_from(summary_source source, summary_rewind rewind) {
    json document;
    const summary_keys keys = {TOP_KEYS, std::size(TOP_KEYS), POSITION_KEYS, std::size(POSITION_KEYS)};
    positions_held = rewind != nullptr ? HELD_BEFORE_READING_AGAIN : WINDOW_CAPACITY;
    read_again = false;
    position_arrays = 0;
    streamed_summary read = read_summary_stream(source, keys, &document, keep_position);
    if (read.end == stream_not_read) return summary_not_read;
    int ofs_to = 0, ofs_after = 0;
    if (read.end != stream_parsed || !is_format(document) || !read_window(document, &ofs_to, &ofs_after))
        return summary_malformed;
    double rate = read_rate(document);
    epoch_settings settings = {false, false, {0, 0}, false};
    if (rate < 0 || !read_settings(document, ofs_to, &settings)) return summary_malformed;
    summary_verdict verdict = match_window(ofs_to, ofs_after, rate, settings);
    if (verdict == summary_added) verdict = match_kind(document);
    bool pooled = !units_are_differences;
    if (verdict == summary_added) verdict = pooled ? add_counts(document) : add_difference_counts(document);
    if (verdict == summary_added && pooled) verdict = add_epoch_counts(document);
    if (verdict == summary_added && read.position_count != window_length) verdict = summary_malformed;
    positions_timed = rate > 0;
    if (verdict == summary_added)
        verdict = read_again ? read_positions_again(source, rewind, keys) : take_held_positions();
    if (verdict == summary_added && across_merge && pooled && stated_events == 0) verdict = summary_no_events;
    if (verdict == summary_added && across_merge) unit_added();
    summaries_added++;
    return verdict;
}

// The text of a summary in memory, handed on as its source.
static const char* text_left = nullptr;
static size_t text_left_length = 0;

static int64_t read_text_left(char* out, size_t size) {
    size_t length = size < text_left_length ? size : text_left_length;
    if (length > 0) memcpy(out, text_left, length);
    text_left += length, text_left_length -= length;
    return static_cast<int64_t>(length);
}

static const char* text_start = nullptr;
static size_t text_length = 0;

static bool rewind_text() {
    text_left = text_start, text_left_length = text_length;
    return true;
}

summary_verdict add_summary(const char* text, size_t length) {
    text_start = text, text_length = length;
    rewind_text();
    return add_summary_from(read_text_left, rewind_text);
}

static bool fits(__int128 total, int64_t* value) {
    if (total < INT64_MIN || total > INT64_MAX) return false;
    *value = static_cast<int64_t>(total);
    return true;
}

summary_verdict finish_merge() {
    bool all_fit = fits(merged_baseline[0], &baseline_sum[0]) && fits(merged_baseline[1], &baseline_sum[1]);
    for (int j = 0; j < window_length; j++)
        all_fit = all_fit && fits(merged_sums[0][j], &sum1[j]) && fits(merged_sums[1][j], &sum2[j]) &&
                  fits(merged_signs[0][j], &sign1[j]) && fits(merged_signs[1][j], &sign2[j]);
    return all_fit ? summary_added : summary_overflow;
}

void start_next_side() {
    summary_counts first = summary;
    epoch_settings settings = epochs;
    int length = window_length;
    start_merge();
    summary.ofs_to = first.ofs_to, summary.ofs_after = first.ofs_after, summary.rate = first.rate;
    epochs = settings;
    window_length = length;
    summaries_added = 1;
}
