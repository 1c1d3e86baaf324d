// A plain model of the tool's three modes and the seeded random recordings
// the end-to-end tests feed both with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The statistics options that choose and correct the windows. All off is
// the plain run.
struct epoch_options {
    bool clear_flags = false;  // channel 1 without its keep and event bits
    bool contiguous = false;   // windows across a dropout skipped
    int reject1 = 0, reject2 = 0;  // the largest peak-to-peak range kept per channel; 0: no limit
    bool baseline = false;     // means and spreads less each window's frames before the event
};

// What a run should leave behind, and the sums behind its reports.
struct model_run {
    std::string kept, markers, table, waveform;
    long long kept_count = 0;
    long long events = 0;        // the events whose windows were summed
    long long event_frames = 0;  // kept frames with the event flag
    long long skipped_dropout = 0, skipped_amplitude = 0;  // qualifying events left out, by cause
    std::vector<long long> sum1, sum2, sign1, sign2;
    std::vector<unsigned __int128> squares1, squares2;
    // Over the summed windows, with B the sum of a window's first ofs_to
    // samples of the channel: the sum of B, of B squared, and per position
    // of the sample times B.
    long long baseline_sum1 = 0, baseline_sum2 = 0;
    unsigned __int128 baseline_squares1 = 0, baseline_squares2 = 0;
    std::vector<__int128> products1, products2;
};

model_run model(const std::string& input, int ofs_to, int ofs_after);
model_run model(const std::string& input, int ofs_to, int ofs_after, const epoch_options& options);

// stat.txt and stat.pcm (`table`, `waveform`) from the run's sums and signs.
void make_reports(model_run& run);

uint32_t le_frame(const std::string& bytes, size_t i);

// A 128-bit sum as the summary writes it: its exact decimal digits.
std::string decimal(unsigned __int128 value);
std::string decimal(__int128 value);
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
