// A refused run or merge, checked to change nothing in its folder.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"

struct refusal_case {
    std::string name;
    std::vector<std::string> arguments;
    std::string message;
};

// Refused with the message and exit status 1, and nothing in the folder
// changes: its files keep their bytes and no file appears.
inline void expect_refused_untouched(const temp_dir& dir, const refusal_case& c) {
    std::vector<std::string> before = directory_names(dir.path);
    std::vector<std::string> contents;
    for (const std::string& name : before) contents.push_back(read_file(dir.file(name)));
    tool_run run = run_tool(dir.path, c.arguments);
    EXPECT_EQ(run.exit_status, 1) << c.name;
    EXPECT_EQ(run.output, c.message) << c.name;
    EXPECT_EQ(directory_names(dir.path), before) << c.name;
    for (size_t i = 0; i < before.size(); i++)
        EXPECT_EQ(read_file(dir.file(before[i])), contents[i]) << c.name << ": " << before[i];
}
