// The decoding procedure one step after the other, as plainly as it reads:
// the whole payload unpacked, every row dequantised and synthesised, then
// overlap-add, mid/side, filters and the cuts over one buffer. Slow and
// sequential; what the streaming decoders are held to, bit for bit.
#pragma once

#include <vector>

#include "lib/qib_format.h"

namespace qib::test {

// Transforms a row of N values in place: the unnormalised DCT-IV.
using Transform = void (*)(std::vector<float>&);

// Through the library's planned transform.
void fftw_transform(std::vector<float>& x);
// X[k] = sum_n x[n] cos(pi/N (n + 1/2)(k + 1/2)), summed in double, then
// rounded.
void direct_transform(std::vector<float>& x);

enum class WindowArithmetic {
    double_rounded,  // the codec's: window and scale in 64 bits, rounded to 32
    single,          // the player's: window and scale in 32 bits
};

// The samples of `record`. Values missing past the payload's end read as 0,
// as the player reads them (the codec refuses such a payload).
std::vector<float> reference_decode(const QibFile& record, Transform transform = fftw_transform,
                                    WindowArithmetic window = WindowArithmetic::double_rounded);

}  // namespace qib::test
