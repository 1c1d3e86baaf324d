// The tool against a plain model of its three modes, on seeded random
// recordings: every output file byte for byte, and the final message.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"
#include "recording_model.h"

namespace {

TEST(Differential, AllModesMatchTheModel) {
    constexpr int CASES = 320;
    // What the cases exercised, so a generator that drifts into trivial
    // recordings shows.
    int with_events = 0, silent_window = 0, empty_window = 0, few_kept = 0, odd_length = 0, widest = 0;
    for (int c = 0; c < CASES; c++) {
        // Each case's seed depends only on c, so a failing case can be rerun alone from the number
        // in its trace.
        generator random{0x2545F4914F6CDD1Du + static_cast<uint64_t>(c) * 0x9E3779B97F4A7C15u};
        recording rec = random_recording(random);
        int mode = random.below(10);  // 0: filter, 1-2: marker, else statistics
        int ofs_to = 0, ofs_after = 0;
        // Offsets stay 0 outside statistics mode, and the model is still given those zeros.
        if (mode >= 3) pick_offsets(random, rec.kept, ofs_to, ofs_after);
        SCOPED_TRACE("case " + std::to_string(c) + ": " + std::to_string(rec.bytes.size()) + " bytes, " +
                     std::to_string(rec.kept) + " kept, mode " + std::to_string(mode) + ", offsets " +
                     std::to_string(ofs_to) + " " + std::to_string(ofs_after));

        temp_dir dir;
        write_file(dir.file("rec.raw"), rec.bytes);
        std::vector<std::string> arguments = {"rec.raw", "kept.raw"};
        // The number of arguments selects the mode: two files filter, three add markers, and the
        // two offsets after them give statistics.
        if (mode >= 1) arguments.push_back("marks.raw");
        if (mode >= 3) {
            arguments.push_back(std::to_string(ofs_to));
            arguments.push_back(std::to_string(ofs_after));
        }
        tool_run run = run_tool(dir.path, arguments);
        model_run expected = model(rec.bytes, ofs_to, ofs_after);

        ASSERT_EQ(run.output, written(expected.kept_count));
        ASSERT_EQ(run.errors, "");
        ASSERT_EQ(run.exit_status, 0);
        ASSERT_EQ(read_file(dir.file("kept.raw")), expected.kept);
        // Files a mode does not write must be absent, so a run that writes too much fails as
        // surely as one that writes too little.
        ASSERT_EQ(file_exists(dir.file("marks.raw")), mode >= 1);
        if (mode >= 1) {
            ASSERT_EQ(read_file(dir.file("marks.raw")), expected.markers);
        }
        ASSERT_EQ(file_exists(dir.file("stat.txt")), mode >= 3);
        ASSERT_EQ(file_exists(dir.file("stat.pcm")), mode >= 3);
        if (mode >= 3) {
            ASSERT_EQ(read_file(dir.file("stat.txt")), expected.table);
            ASSERT_EQ(read_file(dir.file("stat.pcm")), expected.waveform);
            // An empty waveform also finds no non-zero byte, so it counts as silent here;
            // silent_window excludes it and counts only non-empty windows of zeros.
            bool silent = expected.waveform.find_first_not_of('\0') == std::string::npos;
            with_events += !silent;
            silent_window += silent && !expected.waveform.empty();
            empty_window += expected.waveform.empty();
            // 128 is the largest offset accepted without --long-window.
            widest += ofs_to == 128 || ofs_after == 128;
        }
        few_kept += expected.kept_count < 5;
        // Such recordings end in a partial four-byte frame.
        odd_length += rec.bytes.size() % 4 != 0;
    }
    // These floors check what the 320 cases covered, not the tool's results.
    EXPECT_GT(with_events, 50);
    EXPECT_GT(silent_window, 5);
    EXPECT_GT(empty_window, 5);
    EXPECT_GT(few_kept, 20);
    EXPECT_GT(odd_length, 50);
    EXPECT_GT(widest, 10);
}

}  // namespace
