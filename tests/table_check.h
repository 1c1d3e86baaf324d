// The CSV table checked against the summary written beside it.
#pragma once

#include <string>

// Every row of the table against the summary: the header, one row per
// position and channel, each cell the summary's integer text, the same
// double read back, or empty for null.
void expect_table_of_summary(const std::string& table, const std::string& summary_text);
