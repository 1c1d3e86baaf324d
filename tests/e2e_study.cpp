// A study of many recordings: summaries listed by --files0-from, none given
// twice, results never left over from an earlier run, and the table that
// R, pandas and spreadsheets load.
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e_support.h"
#include "table_check.h"
#include "recording_model.h"

namespace {

using json = nlohmann::json;

// A summary of a window of one frame, as a run writes one: its sums made
// from `seed`, so that no two of a study are alike.
struct small_summary {
    long long kept, events, sum1, sum2;
    unsigned long long squares1, squares2;
};

small_summary small_summary_of(uint64_t seed) {
    generator random{seed * 2654435761u + 1};
    long long events = 1 + random.below(999);
    long long sum1 = random.below(2000001) - 1000000, sum2 = random.below(2000001) - 1000000;
    // Sums of squares no smaller than windows with these sums can have.
    return {events + random.below(100000), events, sum1, sum2,
            static_cast<unsigned long long>(sum1 * sum1) + random.below(1000),
            static_cast<unsigned long long>(sum2 * sum2) + random.below(1000)};
}

std::string summary_text(const small_summary& s) {
    std::string n = std::to_string(s.events);
    return "{\"format\": \"kordanix-summary\", \"version\": 2, \"ofs_to\": 0, \"ofs_after\": 1, \"window_length\": 1,"
           " \"recordings\": 1, \"kept_frames\": " + std::to_string(s.kept) + ", \"event_frames\": " + n +
           ", \"events\": " + n + ", \"positions\": [{\"index\": 0, \"offset\": 0, \"sum\": [" + std::to_string(s.sum1) +
           ", " + std::to_string(s.sum2) + "], \"sign\": [" + n + ", " + n + "], \"sum_of_squares\": [" +
           std::to_string(s.squares1) + ", " + std::to_string(s.squares2) +
           "], \"mean\": [null, null], \"sd\": [null, null], \"se\": [null, null]}]}\n";
}

// Names as find -print0 writes them.
void write_list(const std::string& path, const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += name + '\0';
    write_file(path, list);
}

// prefix, i and suffix, appended one by one (g++ 12 warns falsely on a
// literal added to a temporary string).
std::string numbered(const char* prefix, int i, const char* suffix) {
    std::string name = prefix;
    name += std::to_string(i);
    name += suffix;
    return name;
}

// A hundred thousand summaries, far more than a command line holds, merged
// through a list on standard input in flat memory: the same bytes as
// merges of four groups merged again, and the sums the test adds up itself.
TEST(Study, HundredThousandSummariesThroughAList) {
    temp_dir dir;
    const int count = 100000, groups = 4;
    ASSERT_EQ(mkdir(dir.file("runs").c_str(), 0700), 0);
    std::vector<std::string> names, group_names[groups];
    long long kept = 0, sum1 = 0, sum2 = 0;
    unsigned __int128 squares1 = 0;
    for (int i = 0; i < count; i++) {
        small_summary s = small_summary_of(static_cast<uint64_t>(i));
        std::string name = numbered("runs/", i, ".json");
        write_file(dir.file(name), summary_text(s));
        names.push_back(name);
        group_names[i % groups].push_back(name);
        kept += s.kept, sum1 += s.sum1, sum2 += s.sum2, squares1 += s.squares1;
    }
    write_list(dir.file("all.list"), names);
    tool_run flat = run_tool(dir.path, {"--merge", "--files0-from", "-", "--summary", "flat.json"}, dir.file("all.list"));
    ASSERT_EQ(flat.exit_status, 0) << flat.output;
    EXPECT_EQ(flat.output, written(kept));
    std::string flat_table = read_file(dir.file("stat.txt")), flat_waveform = read_file(dir.file("stat.pcm"));
    std::vector<std::string> group_summaries;
    for (int g = 0; g < groups; g++) {
        std::string list = numbered("group", g, ".list"), summary = numbered("group", g, ".json");
        write_list(dir.file(list), group_names[g]);
        ASSERT_EQ(run_tool(dir.path, {"--merge", "--files0-from", list, "--summary", summary}).exit_status, 0) << g;
        group_summaries.push_back(summary);
    }
    std::vector<std::string> regroup = {"--merge", "--summary", "grouped.json"};
    regroup.insert(regroup.end(), group_summaries.begin(), group_summaries.end());
    ASSERT_EQ(run_tool(dir.path, regroup).exit_status, 0);
    EXPECT_EQ(read_file(dir.file("grouped.json")), read_file(dir.file("flat.json")));
    EXPECT_EQ(read_file(dir.file("stat.txt")), flat_table);
    EXPECT_EQ(read_file(dir.file("stat.pcm")), flat_waveform);
    json study = json::parse(read_file(dir.file("flat.json")));
    EXPECT_EQ(study.at("recordings"), count);
    EXPECT_EQ(study.at("kept_frames"), kept);
    EXPECT_EQ(study.at("positions")[0].at("sum"), json::array({sum1, sum2}));
    EXPECT_EQ(study.at("positions")[0].at("sum_of_squares")[0].get<unsigned long long>(),
              static_cast<unsigned long long>(squares1));
}

// Lists beside positional names, and the lists and names a merge refuses
// without touching a file.
TEST(Study, ListsAndTheirRefusals) {
    temp_dir dir;
    std::vector<std::string> all;
    for (int i = 0; i < 3; i++) {
        all.push_back(numbered("s", i, ".json"));
        write_file(dir.file(all.back()), summary_text(small_summary_of(static_cast<uint64_t>(i))));
    }
    ASSERT_EQ(run_tool(dir.path, {"--merge", "--summary", "three.json", "s0.json", "s1.json", "s2.json"}).exit_status, 0);
    std::string three = read_file(dir.file("three.json"));
    write_list(dir.file("two.list"), {"s1.json", "s2.json"});
    write_file(dir.file("unended.list"), std::string("s1.json\0s2.json", 15));
    // The last name, without its NUL, shorter than the one before it.
    write_file(dir.file("long_name_a.json"), read_file(dir.file("s1.json")));
    write_file(dir.file("b.json"), read_file(dir.file("s2.json")));
    write_file(dir.file("shorter.list"), std::string("long_name_a.json\0b.json", 23));
    for (const char* list : {"two.list", "unended.list", "shorter.list"}) {
        tool_run beside = run_tool(dir.path, {"--merge", "--summary", "m.json", "--files0-from", list, "s0.json"});
        EXPECT_EQ(beside.exit_status, 0) << list << beside.output;
        EXPECT_EQ(read_file(dir.file("m.json")), three) << list;
    }
    ASSERT_EQ(symlink("s1.json", dir.file("link.json").c_str()), 0);
    write_file(dir.file("empty.json"), "");
    write_file(dir.file("no-names.list"), "");
    write_file(dir.file("empty-name.list"), std::string("s1.json\0\0s2.json\0", 17));
    write_list(dir.file("twice.list"), {"s1.json", "./s1.json"});
    write_list(dir.file("gone.list"), {"s1.json", "gone.json"});
    write_list(dir.file("linked.list"), {"link.json"});
    write_list(dir.file("stat.txt"), {"s1.json"});
    ASSERT_EQ(link(dir.file("two.list").c_str(), dir.file("hard.list").c_str()), 0);
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } refusals[] = {
        {{"--merge", "--files0-from", "no-names.list"}, not_opened("no-names.list")},
        {{"--merge", "--files0-from", "empty-name.list"}, not_opened("empty-name.list")},
        {{"--merge", "--files0-from", "missing.list", "s0.json"}, not_opened("missing.list")},
        {{"--merge", "--files0-from", "gone.list"}, not_opened("gone.json")},
        {{"--merge", "--files0-from", "twice.list"}, "\nсводка дважды ./s1.json\n"},
        {{"--merge", "--files0-from", "linked.list", "s1.json"}, "\nсводка дважды link.json\n"},
        {{"--merge", "s0.json", "/proc/self/cwd/s0.json"}, "\nсводка дважды /proc/self/cwd/s0.json\n"},
        {{"--merge", "s0.json", "empty.json"}, "\nне сводка empty.json\n"},
        {{"--files0-from", "two.list", "rec.raw", "kept.raw"}, "\nключ не для этого режима --files0-from\n"},
        // The list is an input: never one of the merge's outputs.
        {{"--merge", "--summary", "two.list", "--files0-from", "two.list"}, not_opened("two.list")},
        {{"--merge", "--files0-from", "two.list", "--table", "./two.list"}, not_opened("two.list")},
        {{"--merge", "--plot", "two.list", "--files0-from", "two.list", "s0.json"}, not_opened("two.list")},
        {{"--merge", "--summary", "m.json", "--files0-from", "stat.txt"}, not_opened("stat.txt")},
        {{"--merge", "--summary", "hard.list", "--files0-from", "two.list"}, not_opened("two.list")},
    };
    std::vector<std::string> before = directory_names(dir.path);
    std::vector<std::string> contents;
    for (const std::string& name : before) contents.push_back(read_file(dir.file(name)));
    auto expect_untouched = [&](const std::string& label) {
        EXPECT_EQ(directory_names(dir.path), before) << label;
        for (size_t i = 0; i < before.size(); i++) EXPECT_EQ(read_file(dir.file(before[i])), contents[i]) << label;
    };
    for (const auto& refusal : refusals) {
        std::string label = refusal.arguments[1] + " " + refusal.arguments[2];
        tool_run run = run_tool(dir.path, refusal.arguments);
        EXPECT_EQ(run.exit_status, 1) << label;
        EXPECT_EQ(run.output, refusal.message) << label;
        expect_untouched(label);
    }
    tool_run from_input = run_tool(dir.path, {"--merge", "--files0-from", "-", "--summary", "two.list"}, dir.file("two.list"));
    EXPECT_EQ(from_input.exit_status, 1);
    EXPECT_EQ(from_input.output, not_opened("-"));
    expect_untouched("standard input");
}

// A FIFO named as the list and as an output is refused at once, not waited
// on for names that would never come.
TEST(Study, AListThatIsAnOutputFifoIsRefused) {
    temp_dir dir;
    ASSERT_EQ(mkfifo(dir.file("names.fifo").c_str(), 0600), 0);
    tool_run run = run_tool(dir.path, {"--merge", "--summary", "names.fifo", "--files0-from", "names.fifo"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.output, not_opened("names.fifo"));
    EXPECT_EQ(directory_names(dir.path), std::vector<std::string>{"names.fifo"});
}

// The results of an earlier run, and what a run or merge leaves of them.
const char* const OPTION_FILES[] = {"s.json", "p.svg", "t.csv"};

void write_earlier_results(const temp_dir& dir) {
    for (const char* name : OPTION_FILES) write_file(dir.file(name), std::string("an earlier run's ") + name);
}

// A run ended by SIGTERM while its input still streams leaves the files of
// its options empty: no earlier run's summary is ever merged as its own.
TEST(Study, InterruptedRunLeavesNoEarlierResults) {
    temp_dir dir;
    write_earlier_results(dir);
    ASSERT_EQ(mkfifo(dir.file("rec.fifo").c_str(), 0600), 0);
    pid_t tool = fork();
    ASSERT_GE(tool, 0);
    if (tool == 0) {
        if (chdir(dir.path.c_str()) != 0) _exit(127);
        exec_tool_with({"--summary", "s.json", "--plot", "p.svg", "--table", "t.csv", "rec.fifo", "kept.raw", "marks.raw",
                        "2", "2"});
    }
    int fifo = open(dir.file("rec.fifo").c_str(), O_WRONLY);
    ASSERT_GE(fifo, 0);
    std::string frames = frame_bytes(std::vector<unsigned>(1000, 0x11));
    ASSERT_EQ(write(fifo, frames.data(), frames.size()), static_cast<ssize_t>(frames.size()));
    // The tool empties the files once its checks pass, before it reads.
    for (int wait = 0; wait < 2000 && file_size(dir.file("t.csv")) != 0; wait++) usleep(10000);
    ASSERT_EQ(file_size(dir.file("t.csv")), 0);
    ASSERT_EQ(kill(tool, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(waitpid(tool, &status, 0), tool);
    close(fifo);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    for (const char* name : OPTION_FILES) EXPECT_EQ(read_file(dir.file(name)), "") << name;
}

// A merge empties every file it writes once its summaries are read: one that
// fails writing its summary leaves the files after it empty, not stale.
TEST(Study, FailedMergeLeavesNoEarlierResults) {
    temp_dir dir;
    write_earlier_results(dir);
    write_file(dir.file("a.json"), summary_text(small_summary_of(7)));
    tool_run run = run_tool(dir.path, {"--merge", "--summary", "/dev/full", "--plot", "p.svg", "--table", "t.csv", "a.json"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.output, not_written("/dev/full"));
    EXPECT_EQ(read_file(dir.file("p.svg")), "");
    EXPECT_EQ(read_file(dir.file("t.csv")), "");
    EXPECT_NE(read_file(dir.file("stat.txt")), "");  // written before the summary
}

// ------------------------------------------------------------------ table

TEST(Table, RowsOfTheSummaryForRandomRecordings) {
    generator random{20261213};
    for (int i = 0; i < 40; i++) {
        temp_dir dir;
        recording rec = random_recording(random);
        write_file(dir.file("rec.raw"), rec.bytes);
        int ofs_to = 0, ofs_after = 0;
        pick_offsets(random, rec.kept, ofs_to, ofs_after);
        std::vector<std::string> arguments = {"--summary", "s.json", "--table", "t.csv"};
        if (i % 2 == 1) arguments.insert(arguments.end(), {"--rate", i % 4 == 1 ? "1000" : "44.1e3"});
        arguments.insert(arguments.end(), {"rec.raw", "/dev/null", "/dev/null", std::to_string(ofs_to),
                                           std::to_string(ofs_after)});
        SCOPED_TRACE("case " + std::to_string(i));
        ASSERT_EQ(run_tool(dir.path, arguments).exit_status, 0);
        expect_table_of_summary(read_file(dir.file("t.csv")), read_file(dir.file("s.json")));
        // A merge of that summary writes the same table.
        ASSERT_EQ(run_tool(dir.path, {"--merge", "--table", "m.csv", "s.json"}).exit_status, 0);
        EXPECT_EQ(read_file(dir.file("m.csv")), read_file(dir.file("t.csv")));
    }
}

// Python's csv module reads every cell, and pandas gives numeric columns,
// with the empty cells of an undefined spread as missing values.
TEST(Table, LoadsInPythonAndPandas) {
    temp_dir dir;
    generator random{77};
    recording rec;
    while (rec.kept < 400) rec = random_recording(random);
    write_file(dir.file("rec.raw"), rec.bytes);
    // Two events at most for the one run, so sd and se are empty on one row
    // at the least when the window has positions.
    ASSERT_EQ(run_tool(dir.path, {"--table", "t.csv", "--rate", "500", "rec.raw", "/dev/null", "/dev/null", "3", "5"})
                  .exit_status,
              0);
    write_file(dir.file("one.raw"), frame_bytes({0x1, 0x1, 0x11, 0x20001, 0xFFFF0001, 0x1}));
    ASSERT_EQ(run_tool(dir.path, {"--table", "one.csv", "one.raw", "/dev/null", "/dev/null", "1", "2"}).exit_status, 0);
    const std::string script =
        "import csv, sys, pandas\n"
        "for name in sys.argv[1:]:\n"
        "    rows = list(csv.reader(open(name, newline='')))\n"
        "    assert all(len(row) == len(rows[0]) for row in rows), name\n"
        "    table = pandas.read_csv(name)\n"
        "    assert len(table) == len(rows) - 1, name\n"
        "    for column in table.columns:\n"
        "        assert pandas.api.types.is_numeric_dtype(table[column]), (name, column, table[column].dtype)\n"
        "    assert set(table['channel']) <= {1, 2}, name\n"
        "one = pandas.read_csv(sys.argv[2])\n"
        "assert one['sd'].isna().all() and not one['mean'].isna().any(), one\n"
        "print('tables load')\n";
    write_file(dir.file("load.py"), script);
    std::string command = "cd '" + dir.path + "' && /usr/bin/python3 load.py t.csv one.csv 2>&1";
    int status = 0;
    std::string said = command_output(command, &status);
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(said, "tables load\n") << "Debian's python3 with pandas is needed (.ci/install-base installs python3-pandas)";
}

}  // namespace
