// The decoder's sample kernels: frame deltas undone, dequantisation and the
// synthesis of one frame (inverse DCT-IV and window). The stream runs them
// batch by batch; the player's decoder uses them as they are.
#pragma once

#include <cstdint>
#include <vector>

#include "lib/transform.h"

namespace qib {

// dst[j] += src[j] for j < n, wrapping as unsigned integers do.
inline void add_values(std::uint32_t* __restrict dst, const std::uint32_t* __restrict src, std::uint64_t n) {
    for (std::uint64_t j = 0; j < n; ++j) dst[j] += src[j];
}

// values[j] += values[j - stride] for stride <= j < count, in order and
// wrapping: the frame deltas undone within one stretch of whole frames of
// `stride` values. Frames before the stretch are joined on later by adding
// their last frame (integer addition wraps the same in any grouping).
inline void undo_frame_deltas(std::uint32_t* values, std::uint64_t count, std::uint64_t stride) {
    if (stride == 0) return;
    for (std::uint64_t base = stride; base < count; base += stride) {
        add_values(values + base, values + base - stride, count - base < stride ? count - base : stride);
    }
}

// The divisor of each bin: curve[k] x 640000 (32-bit), or 640000 past the
// curve's end. `bins` values.
std::vector<float> bin_divisors(const std::vector<float>& curve, std::uint64_t bins);

// y = ((|q|^e x sign(q)) x scale) / divisor for q = float(value), with the
// exponent e the float with bits 0x3F969696 (1 / 0.85 cut to 32 bits). Small
// |q| come from a table of the same 32-bit powers. Immutable after
// construction; shareable between threads.
class Dequantizer {
public:
    explicit Dequantizer(float scale);
    // out[k] = dequantised values[k] with divisors[k]; `out` may alias
    // `values` only if they are the same address.
    void run(const std::int32_t* values, const float* divisors, std::size_t n, float* out) const;

private:
    float scale_;
    std::vector<float> powers_;  // powers_[i] = powf(i, e)
};

// One synthesis task, on a row of plan.size() values in place: the DCT-IV,
// then row[i] = scaled_window[i] x row[i], where scaled_window[i] = g x
// window[i] (g the transform's scale) is computed beforehand. Thread-safe
// for distinct rows.
void synthesize_frame_in_place(float* row, const DctIv& plan, const float* scaled_window);

}  // namespace qib
