#include "lib/synthesis.h"

#include <algorithm>
#include <bit>
#include <cmath>


namespace qib {

namespace {

constexpr float kBinScale = 640000.0f;
// The float with bits 0x3F969696: 1/0.85 cut to 1.1764705.
const float kInverseExponent = std::bit_cast<float>(std::uint32_t{0x3F969696});
// Powers of |q| below this come from a table; quantised music stays
// almost entirely below it.
constexpr std::int32_t kPowerTableSize = 4096;

}  // namespace

std::vector<float> bin_divisors(const std::vector<float>& curve, std::uint64_t bins) {
    std::vector<float> divisors(bins, kBinScale);
    const std::uint64_t n = std::min<std::uint64_t>(bins, curve.size());
    for (std::uint64_t k = 0; k < n; ++k) divisors[k] = curve[k] * kBinScale;
    return divisors;
}

Dequantizer::Dequantizer(float scale) : scale_(scale), powers_(kPowerTableSize) {
    for (std::int32_t i = 0; i < kPowerTableSize; ++i) {
        powers_[i] = std::pow(static_cast<float>(i), kInverseExponent);
    }
}

void Dequantizer::run(const std::int32_t* values, const float* divisors, std::size_t n,
                      float* out) const {
    const float* powers = powers_.data();
    for (std::size_t k = 0; k < n; ++k) {
        const std::int32_t v = values[k];
        const float q = static_cast<float>(v);
        const float p = (v > -kPowerTableSize && v < kPowerTableSize)
                            ? powers[v < 0 ? -v : v]
                            : std::pow(std::fabs(q), kInverseExponent);
        // p x s with s = -1 or +1 is exact: a sign flip.
        const float signed_p = v < 0 ? -p : p;
        out[k] = (signed_p * scale_) / divisors[k];
    }
}

void synthesize_frame_in_place(float* row, const DctIv& plan, const float* scaled_window) {
    plan.run(row);
    const std::size_t n = plan.size();
    for (std::size_t i = 0; i < n; ++i) row[i] = scaled_window[i] * row[i];
}

}  // namespace qib
