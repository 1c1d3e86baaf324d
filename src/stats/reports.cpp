#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "stats/report_pieces.h"
#include "stats/stats.h"

// |value| for every int64_t: -2^63 has a magnitude of 2^63, which only
// an unsigned 64-bit number holds.
static uint64_t magnitude(int64_t value) {
    auto bits = static_cast<uint64_t>(value);
    return value < 0 ? 0 - bits : bits;
}

static uint64_t largest_magnitude(const int64_t* sums) {
    uint64_t largest = 0;
    for (int j = 0; j < window_length; j++)
        if (magnitude(sums[j]) > largest) largest = magnitude(sums[j]);
    return largest;
}

// |sum| * 100 / largest, truncated, in 128 bits; 0 where the channel sums
// to 0 throughout.
static int percent_of(int64_t sum, uint64_t largest) {
    if (largest == 0) return 0;
    return static_cast<int>(static_cast<unsigned __int128>(magnitude(sum)) * 100 / largest);
}

// p / 10 characters "#", then spaces up to 10 characters.
static void fill_bar(char* bar, int percent) {
    memset(bar, ' ', 10);
    memset(bar, '#', static_cast<size_t>(percent / 10));
    bar[10] = '\0';
}

// The longest line: four numbers of up to 20 characters, the index, the
// percentages and the bars.
constexpr size_t STAT_LINE_BYTES = 200;

char* format_stat_table(char* out) {
    uint64_t max1 = largest_magnitude(sum1);
    uint64_t max2 = largest_magnitude(sum2);
    for (int j = 0; j < window_length; j++) {
        int p1 = percent_of(sum1[j], max1);
        int p2 = percent_of(sum2[j], max2);
        char bar1[11], bar2[11];
        fill_bar(bar1, p1);
        fill_bar(bar2, p2);
        out = report_room(out, STAT_LINE_BYTES);
        out += snprintf(out, STAT_LINE_BYTES, "%3d   %9lld  %9lld  | %4lld  %4lld  |  %3d   %3d  %s  %s  \r\n", j,
                        static_cast<long long>(sum1[j]), static_cast<long long>(sum2[j]),
                        static_cast<long long>(sign1[j]), static_cast<long long>(sign2[j]), p1, p2, bar1, bar2);
    }
    return out;
}

// The quotient is brought to 24 significant bits, m = floor(n * 2^shift / d)
// in [2^23, 2^24), all in integers; the remainder decides the rounding. The
// result m * 2^-shift is then exact in a float: the quotient lies between
// 2^-64 and 2^64, far inside the normal range.
float nearest_float_quotient(uint64_t numerator, uint64_t divisor) {
    if (numerator == 0 || divisor == 0) return 0.0f;
    // With this shift m lies in [2^23, 2^25); one step down if it is 2^24 or more.
    int shift = 24 - static_cast<int>(std::bit_width(numerator)) + static_cast<int>(std::bit_width(divisor));
    unsigned __int128 scaled_numerator = numerator, scaled_divisor = divisor;
    if (shift >= 0) scaled_numerator <<= shift;
    else scaled_divisor <<= -shift;
    unsigned __int128 significand = scaled_numerator / scaled_divisor;
    if (significand >= (1u << 24)) {
        shift--;
        if (shift >= 0) scaled_numerator >>= 1;
        else scaled_divisor <<= 1;
        significand = scaled_numerator / scaled_divisor;
    }
    unsigned __int128 twice_remainder = 2 * (scaled_numerator - significand * scaled_divisor);
    if (twice_remainder > scaled_divisor || (twice_remainder == scaled_divisor && (significand & 1) != 0))
        significand++;  // nearer the next float, or halfway and this one is odd
    return std::ldexp(static_cast<float>(significand), -shift);
}

float waveform_scale(uint64_t peak) { return nearest_float_quotient(PEAK_LEVEL, peak); }

// sum * scale formed exactly, then truncated toward zero. The float is
// split into a 24-bit integer and a power of two, so the product is an
// exact 128-bit integer shifted right.
static int32_t scaled_sample(int64_t sum, float scale) {
    int exponent = 0;
    float fraction = std::frexp(scale, &exponent);
    int64_t mantissa = static_cast<int64_t>(std::ldexp(fraction, 24));
    int shift = 24 - exponent;
    unsigned __int128 product = static_cast<unsigned __int128>(magnitude(sum)) * static_cast<uint64_t>(mantissa);
    auto truncated = static_cast<int64_t>(shift >= 128 ? 0 : shift >= 0 ? product >> shift : product << -shift);
    return static_cast<int32_t>(sum < 0 ? -truncated : truncated);  // at most PEAK_LEVEL
}

char* format_waveform(char* out) {
    uint64_t max1 = largest_magnitude(sum1);
    uint64_t max2 = largest_magnitude(sum2);
    uint64_t peak = max1 > max2 ? max1 : max2;  // up to 2^63
    float scale = waveform_scale(peak);
    for (int j = 0; j < window_length; j++) {
        uint32_t c1 = static_cast<uint32_t>(scaled_sample(sum1[j], scale));
        uint32_t c2 = static_cast<uint32_t>(scaled_sample(sum2[j], scale));
        uint32_t frame = (c1 & 0xFFFF) | (c2 << 16);
        out = report_room(out, sizeof frame);
        memcpy(out, &frame, sizeof frame);  // little-endian, as every frame
        out += sizeof frame;
    }
    return out;
}
