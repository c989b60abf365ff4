// Linear-interpolation sample-rate conversion for playback on a device whose
// rate differs from the recording's.
#pragma once

#include <cstdint>
#include <vector>

namespace qib {

// Converts `input` (interleaved, `channels` wide, at `from_rate` Hz) to
// `to_rate` Hz. Output frame i takes source position i * from_rate / to_rate
// and blends the two neighbouring source frames; a neighbour past the end
// counts as 0.0. The output holds floor(L * to_rate / from_rate) samples
// (L = input.size()) rounded down to whole frames.
//
// Positions are exact 64-bit integer fractions, so very long inputs advance
// steadily instead of repeating positions once a float runs out of digits.
// REQUIRES: channels > 0, from_rate > 0, to_rate > 0 (ends abnormally
// otherwise).
std::vector<float> resample_linear(const std::vector<float>& input, std::uint16_t channels,
                                   std::uint32_t from_rate, std::uint32_t to_rate);

// The output length in samples, before rounding down to whole frames:
// floor(input_samples * to_rate / from_rate), saturated to the largest count.
std::uint64_t resampled_length(std::uint64_t input_samples, std::uint32_t from_rate,
                               std::uint32_t to_rate);

}  // namespace qib
