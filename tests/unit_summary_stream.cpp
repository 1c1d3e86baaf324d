// The merge's reader takes a summary as a stream: in pieces of any size,
// with its keys in any order, and every text that is not a summary gets
// the verdict it got when summaries were read whole.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "results/summary.h"
#include "results/summary_reader.h"
#include "stats/epochs.h"

namespace {

// An object's keys and their values as JSON text, in the order written.
typedef std::vector<std::pair<std::string, std::string>> members;

// A summary of a window of 3 positions with a rate, as the tool writes it:
// its keys beside the positions, and each position's; or of a longer
// window, the same 3 positions first and nothing summed after them.
struct summary_parts {
    members top;
    std::vector<members> positions;
    members after;  // keys after "positions"
};

const char* const TWO_TO_128_LESS_1 = "340282366920938463463374607431768211455";

summary_parts written_parts(int length = 3) {
    summary_parts parts;
    const std::string ofs_after = std::to_string(length - 1), window_length = std::to_string(length);
    parts.top = {{"format", "\"kordanix-summary\""}, {"version", "2"}, {"ofs_to", "1"}, {"ofs_after", ofs_after},
                 {"window_length", window_length}, {"clear_flags", "false"}, {"contiguous", "false"}, {"reject", "null"},
                 {"baseline", "false"}, {"recordings", "1"}, {"kept_frames", "10"}, {"event_frames", "4"},
                 {"events", "2"}, {"rate", "1000.0"}, {"skipped", "{\"dropout\": 0, \"amplitude\": 1}"}};
    const char* const sums[3] = {"[2, 8]", "[-3, 5]", "[0, 0]"};
    const char* const signs[3] = {"[0, 2]", "[-2, 0]", "[2, -2]"};
    const std::string squares[3] = {"[34, 32]", "[9, 25]", std::string("[0, ") + TWO_TO_128_LESS_1 + "]"};
    const char* const means[3] = {"[1.0, 4.0]", "[-1.5, 2.5]", "[0.0, 0.0]"};
    const char* const sds[3] = {"[5.656854249492381, 0.0]", "[2.1213203435596424, 3.5355339059327378]",
                                "[0.0, 2.6087635650665564e+19]"};
    const char* const ses[3] = {"[4.0, 0.0]", "[1.5, 2.5]", "[0.0, 1.8446744073709552e+19]"};
    const char* const times[3] = {"-0.001", "0.0", "0.001"};
    for (int j = 0; j < 3; j++)
        parts.positions.push_back({{"index", std::to_string(j)}, {"offset", std::to_string(j - 1)},
                                   {"time", times[j]}, {"sum", sums[j]}, {"sign", signs[j]},
                                   {"sum_of_squares", squares[j]}, {"mean", means[j]}, {"sd", sds[j]},
                                   {"se", ses[j]}});
    for (int j = 3; j < length; j++)
        parts.positions.push_back({{"index", std::to_string(j)}, {"offset", std::to_string(j - 1)},
                                   {"time", "0.002"}, {"sum", "[0, 0]"}, {"sign", "[2, 2]"},
                                   {"sum_of_squares", "[0, 0]"}, {"mean", "[0.0, 0.0]"}, {"sd", "[0.0, 0.0]"},
                                   {"se", "[0.0, 0.0]"}});
    return parts;
}

// Windows of the fixture: 3 positions, all held while the rest of the
// summary is read; and longer than the positions held when the text can
// be read again, read from a text that can be and one that cannot.
struct reading {
    const char* name;
    int length;
    bool can_read_again;
};
const reading READINGS[] = {{"3 positions", 3, false}, {"260 positions, held", 260, false},
                            {"260 positions, read again", 260, true}};

// How the text is laid out: the keys as written or sorted (as Python's
// json.dump(sort_keys=True) writes them, "positions" before "rate" and
// "version"), and the white space between members.
struct layout {
    const char* name;
    bool sorted;
    const char* gap;
};
const layout LAYOUTS[] = {{"as written", false, " "}, {"sorted", true, " "}, {"sorted and indented", true, "\r\n\t    "}};

std::string object_text(members object, const layout& how) {
    if (how.sorted)
        std::stable_sort(object.begin(), object.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string text = "{";
    for (size_t i = 0; i < object.size(); i++)
        text += (i == 0 ? "" : ",") + std::string(how.gap) + "\"" + object[i].first + "\":" + how.gap + object[i].second;
    return text + how.gap + "}";
}

std::string summary_text(const summary_parts& parts, const layout& how) {
    std::string positions = "[";
    for (size_t j = 0; j < parts.positions.size(); j++)
        positions += (j == 0 ? "" : ",") + std::string(how.gap) + object_text(parts.positions[j], how);
    members top = parts.top;
    top.push_back({"positions", positions + how.gap + "]"});
    top.insert(top.end(), parts.after.begin(), parts.after.end());
    return object_text(top, how) + "\n";
}

// The value of `key` in `object` set to `value` (added when missing), or
// the key removed with a null value.
void set_member(members& object, const std::string& key, const char* value) {
    auto found = std::find_if(object.begin(), object.end(), [&](const auto& member) { return member.first == key; });
    if (value == nullptr) {
        if (found != object.end()) object.erase(found);
    } else if (found == object.end()) {
        object.push_back({key, value});
    } else {
        found->second = value;
    }
}

// The text handed to the reader in pieces of piece_size bytes, then a read
// error when error_at is reached (-1: never).
std::string source_text;
size_t source_at = 0;
size_t piece_size = 0;
int64_t error_at = -1;

int64_t read_source(char* out, size_t size) {
    if (error_at >= 0 && source_at >= static_cast<size_t>(error_at)) return -1;
    size_t length = std::min({size, piece_size, source_text.size() - source_at});
    if (error_at >= 0) length = std::min(length, static_cast<size_t>(error_at) - source_at);
    memcpy(out, source_text.data() + source_at, length);
    source_at += length;
    return static_cast<int64_t>(length);
}

// The text, then white space without end, in pieces of 64 KiB.
int64_t endless_given = 0;

int64_t read_endlessly(char* out, size_t size) {
    size_t length = std::min(size, size_t{1} << 16);
    for (size_t i = 0; i < length; i++, endless_given++) {
        auto at = static_cast<size_t>(endless_given);
        out[i] = at < source_text.size() ? source_text[at] : ' ';
    }
    return static_cast<int64_t>(length);
}

bool rewind_source() {
    source_at = 0;
    return true;
}

summary_verdict read_in_pieces(const std::string& text, size_t piece, int64_t error = -1, bool can_read_again = false) {
    source_text = text, source_at = 0, piece_size = piece, error_at = error;
    start_merge();
    summary_verdict verdict = add_summary_from(read_source, can_read_again ? rewind_source : nullptr);
    return verdict == summary_added ? finish_merge() : verdict;
}

void expect_written_sums(int length) {
    EXPECT_EQ(window_length, length);
    EXPECT_EQ(summary.events, 2);
    EXPECT_EQ(summary.kept_frames, 10);
    EXPECT_EQ(summary.event_frames, 4);
    EXPECT_EQ(summary.rate, 1000.0);
    EXPECT_EQ(skipped_for_amplitude, 1);
    const int64_t sums[4][3] = {{2, -3, 0}, {8, 5, 0}, {0, -2, 2}, {2, 0, -2}};
    const square_total squares[2][3] = {{34, 9, 0}, {32, 25, ~square_total{0}}};
    for (int j = 0; j < length; j++) {
        if (j >= 3) {
            EXPECT_TRUE(sum1[j] == 0 && sum2[j] == 0 && sign1[j] == 2 && sign2[j] == 2) << j;
            continue;
        }
        EXPECT_EQ(sum1[j], sums[0][j]) << j;
        EXPECT_EQ(sum2[j], sums[1][j]) << j;
        EXPECT_EQ(sign1[j], sums[2][j]) << j;
        EXPECT_EQ(sign2[j], sums[3][j]) << j;
        EXPECT_TRUE(squares1[j] == squares[0][j]) << j;
        EXPECT_TRUE(squares2[j] == squares[1][j]) << j;
    }
}

// Every piece boundary falls somewhere in a key, a number (the one of 39
// digits too), a string or white space.
TEST(SummaryStream, PiecesOfAnySizeAndKeysInAnyOrderGiveTheSameSums) {
    for (const reading& read : READINGS)
        for (const layout& how : LAYOUTS) {
            std::string text = summary_text(written_parts(read.length), how);
            for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}, text.size()}) {
                SCOPED_TRACE(std::string(read.name) + ", " + how.name + ", pieces of " + std::to_string(piece));
                ASSERT_EQ(read_in_pieces(text, piece, -1, read.can_read_again), summary_added) << text;
                expect_written_sums(read.length);
            }
        }
}

// A text cut short anywhere before its end is not a summary, whatever its
// layout.
TEST(SummaryStream, EveryTextCutShortIsNotASummary) {
    for (const layout& how : LAYOUTS) {
        std::string text = summary_text(written_parts(), how);
        for (size_t length = 0; length < text.rfind('}'); length++)
            ASSERT_EQ(read_in_pieces(text.substr(0, length), 5), summary_malformed) << how.name << " cut at " << length;
    }
}

struct edit_case {
    const char* name;
    std::function<void(summary_parts&)> edit;
    summary_verdict verdict;
};

void edit_position(summary_parts& parts, size_t j, const std::string& key, const char* value) {
    set_member(parts.positions[j], key, value);
}

// Each edit in every layout: with the keys sorted, the rate, the window and
// the counts come after the positions that are checked against them, and
// the first position that fails still decides.
TEST(SummaryStream, EveryVerdictInEveryOrderOfTheKeys) {
    const std::string two_to_63 = "[9223372036854775808, 0]";
    const edit_case cases[] = {
        {"as written", [](summary_parts&) {}, summary_added},
        {"a position short", [](summary_parts& p) { p.positions.pop_back(); }, summary_malformed},
        {"a position more", [](summary_parts& p) { p.positions.push_back(p.positions.back()); }, summary_malformed},
        {"no positions", [](summary_parts& p) { p.positions.clear(); }, summary_malformed},
        {"positions an object, given after the array", [](summary_parts& p) { p.after.push_back({"positions", "{}"}); },
         summary_malformed},
        {"a position not an object", [](summary_parts& p) { p.positions[1] = {}; }, summary_malformed},
        {"a position's keys in another object",
         [](summary_parts& p) {
             p.positions[1] = {{"index", "1"}, {"inner", "{\"offset\": 0, \"sum\": [1, 1]}"}};
         },
         summary_malformed},
        {"without the window's length", [](summary_parts& p) { set_member(p.top, "window_length", nullptr); },
         summary_malformed},
        // The last of a key given twice counts, as it did.
        {"positions twice, the last whole",
         [](summary_parts& p) { p.top.insert(p.top.begin(), {"positions", "[]"}); }, summary_added},
        {"positions twice, the first short",
         [](summary_parts& p) { p.top.insert(p.top.begin(), {"positions", "[{\"index\": 0}]"}); }, summary_added},
        {"positions twice, the last short",
         [](summary_parts& p) { p.after.push_back({"positions", "[{\"index\": 0}]"}); }, summary_malformed},
        {"a sum twice, the last whole",
         [](summary_parts& p) { p.positions[1].insert(p.positions[1].begin(), {"sum", "\"none\""}); }, summary_added},
        {"a sum twice, the last too large for its squares",
         [](summary_parts& p) { p.positions[1].push_back({"sum", "[-30, 5]"}); }, summary_malformed},
        {"events twice, the last more than the event frames",
         [](summary_parts& p) { p.top.push_back({"events", "5"}); }, summary_malformed},
        // Keys the reader does not read are passed over, however large.
        {"keys of other programs",
         [](summary_parts& p) {
             std::string spaces(3000, ' ');
             p.top.push_back({"comment", "{\"positions\": [1, 2], \"list\": [[[[\"deep\"]]], " + spaces + "7]}"});
             p.positions[0].push_back({"across", "{\"mean\": [1.0, 2.0], \"t\": [null, null]}"});
         },
         summary_added},
        {"a sum of 2^63 in the first position and no index in the second",
         [two_to_63](summary_parts& p) {
             edit_position(p, 0, "sum", two_to_63.c_str());
             edit_position(p, 1, "index", nullptr);
         },
         summary_overflow},
        {"no index in the first position and a sum of 2^63 in the second",
         [two_to_63](summary_parts& p) {
             edit_position(p, 0, "index", nullptr);
             edit_position(p, 1, "sum", two_to_63.c_str());
         },
         summary_malformed},
        {"a sum of squares beyond 128 bits",
         [](summary_parts& p) { edit_position(p, 2, "sum_of_squares", "[0, 340282366920938463463374607431768211456]"); },
         summary_overflow},
        {"without sums of products, which only a baseline has",
         [](summary_parts& p) { edit_position(p, 0, "sum_of_products", nullptr); }, summary_added},
        {"a baseline without sums of products",
         [](summary_parts& p) {
             set_member(p.top, "baseline", "true");
             set_member(p.top, "baseline_sum", "[0, 0]");
             set_member(p.top, "baseline_sum_of_squares", "[0, 0]");
         },
         summary_malformed},
        {"a baseline with sums of products",
         [](summary_parts& p) {
             set_member(p.top, "baseline", "true");
             set_member(p.top, "baseline_sum", "[0, 0]");
             set_member(p.top, "baseline_sum_of_squares", "[0, 0]");
             for (members& position : p.positions) set_member(position, "sum_of_products", "[0, 0]");
         },
         summary_added},
    };
    for (const reading& read : READINGS)
        for (const layout& how : LAYOUTS)
            for (const edit_case& c : cases) {
                summary_parts parts = written_parts(read.length);
                c.edit(parts);
                std::string text = summary_text(parts, how);
                EXPECT_EQ(read_in_pieces(text, 3, -1, read.can_read_again), c.verdict)
                    << read.name << ", " << how.name << ": " << c.name;
            }
    // Each key of a position missing, or of another kind: held as the
    // short window's positions are, or read again.
    for (const reading& read : {READINGS[0], READINGS[2]})
        for (const layout& how : LAYOUTS)
            for (const char* key : {"index", "offset", "time", "sum", "sign", "sum_of_squares", "mean", "sd", "se"}) {
                for (const char* value : {static_cast<const char*>(nullptr), "\"1\"", "[1, 2, 3]"}) {
                    summary_parts parts = written_parts(read.length);
                    edit_position(parts, 1, key, value);
                    std::string text = summary_text(parts, how);
                    EXPECT_EQ(read_in_pieces(text, 3, -1, read.can_read_again), summary_malformed)
                        << read.name << ", " << how.name << ": " << key << " " << (value == nullptr ? "missing" : value);
                }
            }
}

// A read error decides, wherever it comes: also at the end of a whole
// summary, and after text that is not one. Text that goes on and on, nests
// deeper than any summary or holds a string longer than any is not a
// summary, and is never held whole.
TEST(SummaryStream, ReadErrorsAndTextBeyondAnySummary) {
    std::string text = summary_text(written_parts(), LAYOUTS[0]);
    for (int64_t error : {int64_t{0}, int64_t{100}, static_cast<int64_t>(text.size())})
        EXPECT_EQ(read_in_pieces(text, 64, error), summary_not_read) << error;
    EXPECT_EQ(read_in_pieces("} " + text, 64, static_cast<int64_t>(text.size())), summary_not_read);

    summary_parts deep = written_parts();
    deep.top.push_back({"nested", std::string(40, '[') + std::string(40, ']')});
    EXPECT_EQ(read_in_pieces(summary_text(deep, LAYOUTS[0]), 4096), summary_added);
    deep.top.back().second = std::string(100, '[') + std::string(100, ']');
    EXPECT_EQ(read_in_pieces(summary_text(deep, LAYOUTS[0]), 4096), summary_malformed);
    summary_parts noted = written_parts();
    noted.top.push_back({"note", "\"" + std::string(100000, 'x') + "\""});
    EXPECT_EQ(read_in_pieces(summary_text(noted, LAYOUTS[0]), 4096), summary_added);
    noted.top.back().second = "\"" + std::string(1000000, 'x') + "\"";
    EXPECT_EQ(read_in_pieces(summary_text(noted, LAYOUTS[0]), 4096), summary_malformed);
    noted.top.back().second = std::string(1000000, '7');
    EXPECT_EQ(read_in_pieces(summary_text(noted, LAYOUTS[0]), 4096), summary_malformed);

    // A whole summary and then white space without end: read up to the
    // limit and no further.
    source_text = text;
    endless_given = 0;
    start_merge();
    EXPECT_EQ(add_summary_from(read_endlessly), summary_malformed);
    EXPECT_GT(endless_given, SUMMARY_TEXT_LIMIT);
    EXPECT_LE(endless_given, SUMMARY_TEXT_LIMIT + (1 << 16));
}

// The offsets of a window go up to those of the longest: a summary of
// such a window is of another window than the first, and one beyond it is
// not a summary.
TEST(SummaryStream, OffsetsUpToTheLongestWindows) {
    const struct {
        const char* ofs_to;
        const char* ofs_after;
        summary_verdict verdict;
    } cases[] = {
        {"16384", "2", summary_other_window},
        {"1", "16384", summary_other_window},
        {"16385", "2", summary_malformed},
        {"1", "16385", summary_malformed},
    };
    std::string first = summary_text(written_parts(), LAYOUTS[0]);
    for (const auto& c : cases) {
        summary_parts parts = written_parts();
        set_member(parts.top, "ofs_to", c.ofs_to);
        set_member(parts.top, "ofs_after", c.ofs_after);
        std::string length = std::to_string(std::stoi(c.ofs_to) + std::stoi(c.ofs_after));
        set_member(parts.top, "window_length", length.c_str());
        std::string second = summary_text(parts, LAYOUTS[0]);
        start_merge();
        ASSERT_EQ(add_summary(first.data(), first.size()), summary_added);
        EXPECT_EQ(add_summary(second.data(), second.size()), c.verdict) << c.ofs_to << " " << c.ofs_after;
    }
}

}  // namespace
