// A plain model of the tool's three modes and the seeded random recordings
// the end-to-end tests feed both with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a run should leave behind, and the sums behind its reports.
struct model_run {
    std::string kept, markers, table, waveform;
    long long kept_count = 0;
    long long events = 0;        // qualifying events
    long long event_frames = 0;  // kept frames with the event flag
    std::vector<long long> sum1, sum2, sign1, sign2;
    std::vector<unsigned __int128> squares1, squares2;
};

model_run model(const std::string& input, int ofs_to, int ofs_after);

uint32_t le_frame(const std::string& bytes, size_t i);
void put_frame(std::string& bytes, uint32_t frame);

// Seeded, so a failure names a case that can be run again.
struct generator {
    uint64_t state;
    uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    int below(int limit) { return static_cast<int>(next() % static_cast<uint64_t>(limit)); }
    bool chance(int percent) { return below(100) < percent; }
};

struct recording {
    std::string bytes;
    int kept = 0;
};

// Kept and event densities vary from case to case; the kept count is
// sometimes tiny.
recording random_recording(generator& random);

// Offsets that put the window near the edges of the kept frames: its length
// just below, at and above the kept count.
void pick_offsets(generator& random, int kept, int& ofs_to, int& ofs_after);
