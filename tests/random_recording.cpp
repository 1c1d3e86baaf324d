// random_recording FILE BYTES KEEP_FRACTION EVENT_FRACTION SEED [loud]
//
// Writes a random recording of BYTES bytes (rounded down to whole frames)
// for comparing two builds of the tool: random samples on both channels,
// the keep flag on about KEEP_FRACTION of the frames and the event flag on
// about EVENT_FRACTION, drawn independently. "loud" makes every sample
// positive and at least half full scale, so that window sums grow large.
// The same arguments give the same bytes on every machine.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t KEEP_FLAG = 0x0001;
constexpr uint32_t EVENT_FLAG = 0x0010;

// splitmix64
uint64_t next_random(uint64_t* state) {
    uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A fraction in [0, 1] as a bound on a 32-bit draw.
bool read_fraction(const char* text, uint64_t* bound) {
    char* end = nullptr;
    double fraction = strtod(text, &end);
    if (end == text || *end != '\0' || !(fraction >= 0.0 && fraction <= 1.0)) return false;
    *bound = static_cast<uint64_t>(fraction * 4294967296.0 + 0.5);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t keep_bound = 0, event_bound = 0;
    bool loud = argc == 7 && strcmp(argv[6], "loud") == 0;
    if ((argc != 6 && !loud) || !read_fraction(argv[3], &keep_bound) || !read_fraction(argv[4], &event_bound)) {
        fprintf(stderr, "usage: random_recording FILE BYTES KEEP_FRACTION EVENT_FRACTION SEED [loud]\n");
        return 2;
    }
    uint64_t frames = strtoull(argv[2], nullptr, 10) / 4;
    uint64_t state = strtoull(argv[5], nullptr, 10);
    FILE* out = fopen(argv[1], "wb");
    if (out == nullptr) {
        perror(argv[1]);
        return 1;
    }
    std::vector<unsigned char> bytes(frames * 4);
    for (uint64_t i = 0; i < frames; i++) {
        uint64_t samples = next_random(&state), flags = next_random(&state);
        auto frame = static_cast<uint32_t>(samples);
        if (loud) frame = (frame & 0x3FFF3FFF) | 0x40004000;
        frame &= ~(KEEP_FLAG | EVENT_FLAG);
        if ((flags & 0xFFFFFFFFu) < keep_bound) frame |= KEEP_FLAG;
        if ((flags >> 32) < event_bound) frame |= EVENT_FLAG;
        for (int k = 0; k < 4; k++) bytes[i * 4 + static_cast<uint64_t>(k)] = static_cast<unsigned char>(frame >> (8 * k));
    }
    bool written = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (fclose(out) != 0 || !written) {
        perror(argv[1]);
        return 1;
    }
    return 0;
}
