// The filters after the overlap-add: de-emphasis (the inverse of the
// encoder's pre-emphasis), a DC blocker and the clamp to [-1, 1].
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qib {

// Inverse of the encoder's pre-emphasis, per channel over whole frames:
// y = y x coef + x. `channels` must not be 0.
void apply_de_emphasis(std::span<float> samples, std::uint16_t channels, float coef);

// DC blocker per channel: y = y_prev x 0.9995 + (x - x_prev). `channels`
// must not be 0.
void apply_dc_blocker(std::span<float> samples, std::uint16_t channels);

// Clamps every sample to [-1, 1]; NaN stays.
void clamp_samples(std::span<float> samples);

// De-emphasis, DC blocker and clamp in one pass over whole frames, with the
// filter states carried from one call to the next: the same result as the
// three functions above on the concatenated input. Used by the decoder on
// one stretch of the output at a time.
class OutputFilters {
public:
    // `channels` must not be 0.
    OutputFilters(std::uint16_t channels, float pre_emphasis_coef);
    // Reads `frames` frames from `in` and writes them to `out` (which may be
    // `in`).
    void run(const float* in, float* out, std::size_t frames);

private:
    std::uint16_t channels_;
    float coef_;
    std::vector<float> emphasis_y_, dc_x_, dc_y_;
};

}  // namespace qib
