// Random 16-bit samples rich in the values where sign tests, sign extension
// and squares go wrong.
#pragma once

#include <cstdint>
#include <random>

// Zero, both sides of it, and both ends of the range, among random ones.
inline uint32_t edgy_sample(std::mt19937& random) {
    const uint32_t edges[] = {0x0000, 0x0001, 0xFFFF, 0x7FFF, 0x8000, 0x8001};
    uint32_t pick = random() % 12;
    return pick < 6 ? edges[pick] : static_cast<uint32_t>(random()) & 0xFFFF;
}
