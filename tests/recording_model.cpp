/*
 * Models the tool's run over a recording. Input is read as 4-byte little-endian frames, and frames
 * with bit 0 set are kept. The kept frames and a marker stream are written out. Then every event
 * frame that has a full window of kept frames around it, and that passes the optional dropout and
 * peak-to-peak checks, adds both channels of its window into per-position sums, sign counts,
 * squares and baseline products. make_reports turns those sums into the text table and the scaled
 * waveform. The rest seeds random recordings and offsets for the tests, and prints 128-bit values
 * exactly.
 */
#include "recording_model.h"

#include <algorithm>

#include <bit>
#include <cstdio>



// Frame i is bytes 4i to 4i+3, least significant first; the caller must keep 4i+3 inside `bytes`.
uint32_t le_frame(const std::string& bytes, size_t i) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[4 * i])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[4 * i + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[4 * i + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[4 * i + 3])) << 24;
}

void put_frame(std::string& bytes, uint32_t frame) {
    // Appends least significant byte first, so le_frame reads back what this wrote.
    for (int k = 0; k < 4; k++) bytes.push_back(static_cast<char>((frame >> (8 * k)) & 0xFF));
}

static long long low_sample(uint32_t frame) {
    // Sign-extends the low 16 bits: 0x7FFF gives 32767, 0x8000 gives -32768, 0xFFFF gives -1.
    long long value = frame & 0xFFFF;
    return value >= 0x8000 ? value - 0x10000 : value;
}

static long long high_sample(uint32_t frame) { return low_sample(frame >> 16); }

static long long magnitude(long long value) { return value < 0 ? -value : value; }

static std::string bar(long long percent) {
    std::string text;
    // One '#' per whole ten percent, padded to ten characters: 57 gives five '#' then five spaces.
    for (long long i = 0; i < 10; i++) text += i < percent / 10 ? '#' : ' ';
    return text;
}

// sum * scale exactly, truncated toward zero: the float is a 24-bit whole
// number times a power of two.
static long long scaled(long long sum, float scale) {
    uint32_t bits = std::bit_cast<uint32_t>(scale);
    int exponent = static_cast<int>(bits >> 23 & 0xFF);
    unsigned long long whole = bits & 0x7FFFFF;
    // A zero exponent field is subnormal: no hidden bit, and the exponent counts as 1.
    if (exponent != 0) whole |= 0x800000;
    // Example: 0.5f has exponent field 126 and whole 0x800000, so power is -24; a sum of -7 gives
    // 7*2^23 >> 24 = 3, returned as -3.
    int power = (exponent == 0 ? 1 : exponent) - 127 - 23;
    unsigned __int128 product = static_cast<unsigned __int128>(magnitude(sum)) * whole;
    if (power >= 0)
        product <<= power;
    else
        product = -power >= 128 ? 0 : product >> -power;
    long long value = static_cast<long long>(product);
    return sum < 0 ? -value : value;
}

// A kept frame and its index among all the frames of the recording.
struct kept_frame {
    uint32_t frame;
    long long at;
};

static long long channel1(uint32_t frame, const epoch_options& options) {
    // With clear_flags, bits 0 and 4 (keep and event) are cleared before sign extension.
    return low_sample(options.clear_flags ? frame & ~0x11u : frame);
}

// Two neighbouring kept frames of the window that were not neighbours in
// the recording.
static bool has_dropout(const std::vector<kept_frame>& kept, long long first, int length) {
    // A gap between the recording indices of neighbouring kept frames means unkept frames lay
    // between them; a window of length 0 or 1 has no pairs and gives false.
    for (long long k = first; k + 1 < first + length; k++)
        if (kept[k + 1].at != kept[k].at + 1) return true;
    return false;
}

// Largest minus smallest; 0 for no values.
static long long peak_to_peak(const std::vector<long long>& values) {
    if (values.empty()) return 0;
    long long low = values[0], high = values[0];
    for (long long value : values) {
        if (value < low) low = value;
        if (value > high) high = value;
    }
    return high - low;
}

static bool too_wide(const std::vector<long long>& values, int level) {
    // Level 0 turns the check off.
    return level > 0 && peak_to_peak(values) > level;
}

// One channel's window into its sums; `base` is the sum of its first
// ofs_to samples.
static void add_channel(const std::vector<long long>& values, int ofs_to, std::vector<long long>& sum,
                        std::vector<long long>& sign, std::vector<unsigned __int128>& squares,
                        std::vector<__int128>& products, long long& base_sum, unsigned __int128& base_squares) {
    long long base = 0;
    for (int j = 0; j < ofs_to; j++) base += values[j];
    base_sum += base;
    base_squares += static_cast<unsigned __int128>(static_cast<__int128>(base) * base);
    for (size_t j = 0; j < values.size(); j++) {
        sum[j] += values[j];
        sign[j] += values[j] < 0 ? -1 : 1;
        // Samples are 16-bit, so each square fits in long long before widening; zero samples count
        // as +1 in `sign`.
        squares[j] += static_cast<unsigned __int128>(values[j] * values[j]);
        products[j] += static_cast<__int128>(values[j]) * base;
    }
}

static void start_sums(model_run& run, int w) {
    // All eight vectors become w zeros; w = 0 leaves them empty.
    run.sum1.assign(w, 0), run.sum2.assign(w, 0), run.sign1.assign(w, 0), run.sign2.assign(w, 0);
    run.squares1.assign(w, 0), run.squares2.assign(w, 0);
    run.products1.assign(w, 0), run.products2.assign(w, 0);
}

model_run model(const std::string& input, int ofs_to, int ofs_after) {
    return model(input, ofs_to, ofs_after, epoch_options{});
}

model_run model(const std::string& input, int ofs_to, int ofs_after, const epoch_options& options) {
    model_run run;
    std::vector<kept_frame> kept;
    // Only whole frames are read; 1 to 3 trailing bytes are ignored.
    for (size_t i = 0; i + 4 <= input.size(); i += 4) {
        uint32_t frame = le_frame(input, i / 4);
        if (frame & 1) kept.push_back({frame, static_cast<long long>(i / 4)});
    }
    run.kept_count = static_cast<long long>(kept.size());
    for (const kept_frame& k : kept) put_frame(run.kept, k.frame);
    for (const kept_frame& k : kept) {
        // A marker keeps channel 2 in its high half; its low half is 0, or 0x3FFF on event frames.
        uint32_t marker = k.frame & 0xFFFF0000;
        if (k.frame & 0x10) marker |= 0x3FFF;
        put_frame(run.markers, marker);
    }

    int w = ofs_to + ofs_after;
    start_sums(run, w);
    long long count = run.kept_count;
    for (long long v = 0; v < count; v++) {
        bool event = (kept[v].frame & 0x10) != 0;
        // Every kept event frame counts here, including those skipped below.
        run.event_frames += event;
        // The window kept[v-ofs_to .. v+ofs_after-1] must fit, and v must be strictly above
        // ofs_to. Example: ofs_to 2, ofs_after 3, count 10 allows v from 3 to 6.
        if (!event || !(v > ofs_to) || !(v + ofs_after < count)) continue;
        long long first = v - ofs_to;
        std::vector<long long> window1, window2;
        for (int j = 0; j < w; j++) {
            window1.push_back(channel1(kept[first + j].frame, options));
            window2.push_back(high_sample(kept[first + j].frame));
        }
        // The dropout check runs first, so an event that fails both checks counts only as a
        // dropout.
        if (options.contiguous && has_dropout(kept, first, w)) {
            run.skipped_dropout++;
            continue;
        }
        if (too_wide(window1, options.reject1) || too_wide(window2, options.reject2)) {
            run.skipped_amplitude++;
            continue;
        }
        run.events++;
        add_channel(window1, ofs_to, run.sum1, run.sign1, run.squares1, run.products1, run.baseline_sum1,
                    run.baseline_squares1);
        add_channel(window2, ofs_to, run.sum2, run.sign2, run.squares2, run.products2, run.baseline_sum2,
                    run.baseline_squares2);
    }
    make_reports(run);
    return run;
}

void make_reports(model_run& run) {
    const std::vector<long long>&sum1 = run.sum1, &sum2 = run.sum2, &sign1 = run.sign1, &sign2 = run.sign2;
    int w = static_cast<int>(sum1.size());
    run.table.clear();
    run.waveform.clear();
    long long max1 = 0, max2 = 0;
    for (int j = 0; j < w; j++) {
        if (magnitude(sum1[j]) > max1) max1 = magnitude(sum1[j]);
        if (magnitude(sum2[j]) > max2) max2 = magnitude(sum2[j]);
    }
    for (int j = 0; j < w; j++) {
        // Percent of the channel's largest magnitude, truncated: with max1 400, a sum of -150
        // gives 37.
        long long p1 = max1 == 0 ? 0 : magnitude(sum1[j]) * 100 / max1;
        long long p2 = max2 == 0 ? 0 : magnitude(sum2[j]) * 100 / max2;
        char line[256];
        snprintf(line, sizeof line, "%3d   %9lld  %9lld  | %4lld  %4lld", j, sum1[j], sum2[j], sign1[j], sign2[j]);
        run.table += line;
        snprintf(line, sizeof line, "  |  %3lld   %3lld  ", p1, p2);
        run.table += line;
        run.table += bar(p1) + "  " + bar(p2) + "  \r\n";
    }
    long long peak = max1 > max2 ? max1 : max2;
    // The larger peak maps to 32000. The scale is computed in long double and then rounded to
    // float, and scaled() uses that float's exact value. A peak of 0 gives scale 0, so every
    // waveform frame is 0.
    float scale = peak == 0 ? 0.0f : static_cast<float>(32000.0L / static_cast<long double>(peak));
    for (int j = 0; j < w; j++) {
        uint32_t c1 = static_cast<uint32_t>(scaled(sum1[j], scale));
        uint32_t c2 = static_cast<uint32_t>(scaled(sum2[j], scale));
        // Each channel is cut to its low 16 bits, with channel 2 in the high half.
        put_frame(run.waveform, (c1 & 0xFFFF) | (c2 << 16));
    }
}


static uint16_t random_sample(generator& random) {
    // Each case has a one-in-six chance. Case 4 gives the signed values -1 to -64.
    switch (random.below(6)) {
    case 0: return 0;
    case 1: return 0x8000;
    case 2: return 0x7FFF;
    case 3: return static_cast<uint16_t>(random.below(64));
    case 4: return static_cast<uint16_t>(0x10000 - 1 - random.below(64));
    default: return static_cast<uint16_t>(random.next());
    }
}


// Kept and event densities vary from case to case; the kept count is
// sometimes tiny.
recording random_recording(generator& random) {
    int frame_count;
    // A quarter of cases have fewer than 12 frames, a quarter fewer than 300, and half fewer than
    // 3000.
    switch (random.below(4)) {
    case 0: frame_count = random.below(12); break;
    case 1: frame_count = random.below(300); break;
    default: frame_count = random.below(3000); break;
    }
    const int keep_percents[] = {0, 3, 30, 70, 100};
    const int event_percents[] = {0, 1, 5, 30, 90, 100};
    int keep_percent = keep_percents[random.below(5)];
    int event_percent = event_percents[random.below(6)];
    recording rec;
    for (int i = 0; i < frame_count; i++) {
        uint32_t frame = random_sample(random) | static_cast<uint32_t>(random_sample(random)) << 16;
        // Bits 0 and 4 are cleared, so keep and event come only from the chances below.
        frame &= ~0x11u;
        bool keep = random.chance(keep_percent);
        if (keep) frame |= 1;
        if (random.chance(event_percent)) frame |= 0x10;
        rec.kept += keep;
        put_frame(rec.bytes, frame);
    }
    // Adds 0 to 3 stray bytes that make no whole frame.
    for (int extra = random.below(4); extra > 0; extra--) rec.bytes.push_back(static_cast<char>(random.next()));
    return rec;
}

static int random_offset(generator& random) {
    // Two cases in five draw from 0 to 128.
    switch (random.below(5)) {
    case 0: return 0;
    case 1: return 128;
    case 2: return random.below(4);
    default: return random.below(129);
    }
}

// Offsets that put the window near the edges of the kept frames: its length
// just below, at and above the kept count.
void pick_offsets(generator& random, int kept, int& ofs_to, int& ofs_after) {
    ofs_to = random_offset(random);
    ofs_after = random_offset(random);
    if (random.chance(40)) {
        // Aims the window length at kept-3 to kept+1, clamped to 0..256.
        int target = kept + random.below(5) - 3;
        if (target < 0) target = 0;
        if (target > 256) target = 256;
        ofs_to = random.below((target < 128 ? target : 128) + 1);
        ofs_after = target - ofs_to;
        // Keeps each offset at most 128: for target 200 and ofs_to 50, ofs_after would be 150, so
        // it becomes 128 and ofs_to becomes 72.
        if (ofs_after > 128) {
            ofs_to += ofs_after - 128;
            ofs_after = 128;
        }
    }
}

std::string decimal(unsigned __int128 value) {
    std::string digits;
    // The do-while makes zero print as "0".
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    std::reverse(digits.begin(), digits.end());
    return digits;
}

std::string decimal(__int128 value) {
    if (value >= 0) return decimal(static_cast<unsigned __int128>(value));
    std::string text("-");
    // Negating in unsigned arithmetic also handles the most negative value, whose negation
    // overflows __int128.
    text += decimal(0 - static_cast<unsigned __int128>(value));
    return text;
}
