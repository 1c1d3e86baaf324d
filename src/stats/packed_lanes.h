// What the vector paths' window kernels add per lane, five vector operations a
// frame: the whole frames, channel 2, and in each 16-bit half of a lane the
// negative samples of its channel; and the lane sums that come out of them.
// Included by the kernels of each processor family, for any vector width.
#pragma once

#include <cstdint>

// With a the channel-1 and b the channel-2 samples of a lane over a batch
// of at most 65536 events (32-bit lanes: `words` unsigned, `ints` signed):
//   frame_total  the frames summed modulo 2^32, 2^16 (sum b + N1) + sum a,
//                as a frame is b * 2^16 + a, plus 2^16 when a < 0;
//   total2       sum b, which cannot wrap (at least -2^31, below 2^31);
//   negatives    N1, the negative a, in the low half and N2 in the high
//                half, each modulo 2^16.
// Sets total1 to sum a (which lies in [-2^31, 2^31), so its value modulo
// 2^32 says it) and minus1, minus2 to -N1, -N2. A count wraps to 0 only at
// 65536: every sample negative, and so a negative sum, tells it from none.
// In shifts and masks, no comparisons: bit 31 of count - 1 is set for a
// count of 0 alone, bit 31 of a sum for a negative one.
// (By reference: a kernel's generic code passes no vector by value.)
template <typename words, typename ints>
__attribute__((always_inline)) inline void unpack_lane_sums(const words& frame_total, const ints& total2,
                                                            const words& negatives, ints* total1, ints* minus1,
                                                            ints* minus2) {
    words sum1 = frame_total - ((reinterpret_cast<words>(total2) + (negatives & 0xFFFF)) << 16);
    *total1 = reinterpret_cast<ints>(sum1);
    words negatives1 = negatives & 0xFFFF;
    words negatives2 = negatives >> 16;
    negatives1 |= (((negatives1 - 1) & sum1) >> 31) << 16;
    negatives2 |= (((negatives2 - 1) & reinterpret_cast<words>(total2)) >> 31) << 16;
    *minus1 = -reinterpret_cast<ints>(negatives1);
    *minus2 = -reinterpret_cast<ints>(negatives2);
}
