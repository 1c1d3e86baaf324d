// The keep filter in NEON, four frames at a time: the keep bits of a block
// make a 4-bit mask, which picks a byte shuffle that gathers the kept
// frames to the block's front; the whole block is stored and the write
// position moves past the kept ones.
#include <arm_neon.h>
#include <array>

#include "frames/frame_kernels.h"
#include "frames/frames.h"

// For each 4-bit keep mask, the source byte of each target byte.
static constexpr std::array<std::array<uint8_t, 16>, 16> kept_byte_table = [] {
    std::array<std::array<uint8_t, 16>, 16> table{};
    for (unsigned mask = 0; mask < 16; mask++) {
        unsigned slot = 0;
        for (unsigned lane = 0; lane < 4; lane++)
            if (mask & (1u << lane)) {
                for (unsigned byte = 0; byte < 4; byte++) table[mask][slot * 4 + byte] = static_cast<uint8_t>(lane * 4 + byte);
                slot++;
            }
    }
    return table;
}();

// The number of set bits of each 4-bit mask, 4 bits each.
constexpr uint64_t KEPT_COUNTS = 0x4332322132212110;

// With keep bits asked for (`noting`, a constant in each use), each block's
// 4-bit mask goes into its half of a byte.
template <bool noting>
__attribute__((always_inline)) static inline int64_t copy_kept_neon_loop(uint32_t* target, const uint32_t* source,
                                                                         int64_t count, uint64_t* keep_words) {
    const uint32x4_t keep_flag = vdupq_n_u32(KEEP_FLAG);
    const uint32x4_t lane_bits = {1, 2, 4, 8};
    auto* keep_bytes = reinterpret_cast<uint8_t*>(keep_words);
    int64_t kept = 0, i = 0;
    for (; i + 4 <= count; i += 4) {
        uint32x4_t block = vld1q_u32(source + i);
        uint32_t mask = vaddvq_u32(vandq_u32(vtstq_u32(block, keep_flag), lane_bits));
        uint8x16_t gather = vld1q_u8(kept_byte_table[mask].data());
        vst1q_u32(target + kept, vreinterpretq_u32_u8(vqtbl1q_u8(vreinterpretq_u8_u32(block), gather)));
        kept += static_cast<int64_t>((KEPT_COUNTS >> (4 * mask)) & 0xF);
        if (noting) {
            if (i % 8 == 0) keep_bytes[i / 8] = static_cast<uint8_t>(mask);
            else keep_bytes[i / 8] = static_cast<uint8_t>(keep_bytes[i / 8] | mask << 4);
        }
    }
    return copy_kept_from(target, source, i, count, kept, keep_words);
}

static int64_t copy_kept_neon(uint32_t* target, const uint32_t* source, int64_t count, uint64_t* keep_words) {
    if (keep_words == nullptr) return copy_kept_neon_loop<false>(target, source, count, nullptr);
    return copy_kept_neon_loop<true>(target, source, count, keep_words);
}

copy_kept_kernel* copy_kept_vector(vector_path path) { return path == path_neon ? copy_kept_neon : nullptr; }
