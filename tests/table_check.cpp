/*
 * Checks a CSV table against the JSON summary written beside it. The table is split into rows of
 * cells, and the summary is parsed with nlohmann json. The header is compared first, then two rows
 * for each position, one per channel. Each cell is compared with expect_cell against a value built
 * from the position's fields and the summary-wide event count.
 */
#include "table_check.h"

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

// Splits only on '\n' and ',', with no quoting. A trailing newline adds no empty row, since start
// then reaches text.size(): "a,b\n" gives one row {"a","b"}. Empty text gives no rows.
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        std::vector<std::string> cells;
        size_t from = 0;
        for (size_t comma; (comma = line.find(',', from)) != std::string::npos; from = comma + 1)
            cells.push_back(line.substr(from, comma - from));
        // The text after the last comma is always a cell, so "a," gives {"a", ""}.
        cells.push_back(line.substr(from));
        rows.push_back(cells);
        start = end + 1;
    }
    return rows;
}

// A cell against the summary's value: the same integer text, the same
// double read back, or empty for null.
void expect_cell(const std::string& cell, const json& value, const std::string& where) {
    if (value.is_null()) {
        EXPECT_EQ(cell, "") << where;
    } else if (value.is_number_float()) {
        EXPECT_EQ(std::strtod(cell.c_str(), nullptr), value.get<double>()) << where << ": " << cell;
        // A float must be written with a point or exponent, so 3.0 written as "3" fails even
        // though it reads back equal.
        EXPECT_NE(cell.find_first_of(".e"), std::string::npos) << where << ": " << cell;
    } else {
        EXPECT_EQ(cell, value.dump()) << where;
    }
}

}  // namespace

// Every row of the table against the summary written beside it.
void expect_table_of_summary(const std::string& table, const std::string& summary_text) {
    json summary = json::parse(summary_text);
    // A "rate" key marks a timed summary, which adds a time column at index 2, after offset.
    bool timed = summary.contains("rate");
    std::vector<std::vector<std::string>> rows = csv_rows(table);
    std::vector<std::string> header = {"index", "offset", "channel", "events", "sum", "sign", "sum_of_squares",
                                       "mean", "sd", "se"};
    if (timed) header.insert(header.begin() + 2, "time");
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], header);
    const json& positions = summary.at("positions");
    // The header row plus two rows per position.
    ASSERT_EQ(rows.size(), 1 + 2 * positions.size());
    for (size_t j = 0; j < positions.size(); j++)
        for (size_t channel = 0; channel < 2; channel++) {
            const json& p = positions[j];
            std::vector<json> expected = {p.at("index"), p.at("offset")};
            if (timed) expected.push_back(p.at("time"));
            // Channels are numbered 1 and 2 in the table, while the summary's per-channel arrays
            // are indexed 0 and 1.
            expected.push_back(channel + 1);
            expected.push_back(summary.at("events"));
            for (const char* key : {"sum", "sign", "sum_of_squares", "mean", "sd", "se"}) expected.push_back(p.at(key)[channel]);
            // Position j, channel index c is row 1 + 2j + c: position 1, second channel is row 4.
            const std::vector<std::string>& row = rows[1 + 2 * j + channel];
            // Stops before the column loop could index past expected.
            ASSERT_EQ(row.size(), expected.size()) << "position " << j;
            for (size_t column = 0; column < row.size(); column++)
                expect_cell(row[column], expected[column], header[column] + " at position " + std::to_string(j));
        }
}

