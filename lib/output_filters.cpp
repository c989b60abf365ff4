/*
 * Applies three filters to interleaved float samples: a de-emphasis recursion, a first-order DC
 * blocker with pole 0.9995, and a clamp to [-1, 1]. The free functions each run over one buffer
 * starting from zero state. `OutputFilters` fuses the three into a single pass. It keeps the last
 * de-emphasis output and the DC blocker's previous input and output per channel, so successive
 * `run` calls continue where the last one ended.
 */
#include "lib/output_filters.h"

#include "base/invariant.h"

namespace qib {

namespace {

constexpr float kDcPole = 0.9995f;

}  // namespace

void apply_de_emphasis(std::span<float> samples, std::uint16_t channels, float coef) {
    QIB_INVARIANT(channels != 0);
    // The count rounds down: 7 samples on 2 channels give 3 frames, and sample 6 is left
    // untouched.
    const std::size_t frames = samples.size() / channels;
    for (std::size_t c = 0; c < channels; ++c) {
        float y = 0.0f;
        for (std::size_t f = 0; f < frames; ++f) {
            float& x = samples[f * channels + c];
            // With coef 0.5, the input 1, 0, 0 becomes 1, 0.5, 0.25.
            y = y * coef + x;
            x = y;
        }
    }
}

void apply_dc_blocker(std::span<float> samples, std::uint16_t channels) {
    QIB_INVARIANT(channels != 0);
    for (std::size_t c = 0; c < channels; ++c) {
        float xp = 0.0f;
        float yp = 0.0f;
        for (std::size_t i = c; i < samples.size(); i += channels) {
            const float x = samples[i];
            // A constant input of 1 gives 1, then 0.9995, then 0.999, decaying toward 0, so the
            // constant is removed.
            const float y = yp * kDcPole + (x - xp);
            samples[i] = y;
            xp = x;
            yp = y;
        }
    }
}

namespace {

// NaN fails both comparisons and is returned unchanged.
inline float clamp_sample(float v) {
    if (v > 1.0f) return 1.0f;
    if (v < -1.0f) return -1.0f;
    return v;
}

}  // namespace

void clamp_samples(std::span<float> samples) {
    for (float& v : samples) v = clamp_sample(v);
}

OutputFilters::OutputFilters(std::uint16_t channels, float pre_emphasis_coef)
    : channels_(channels),
      coef_(pre_emphasis_coef),
      emphasis_y_(channels, 0.0f),
      dc_x_(channels, 0.0f),
      dc_y_(channels, 0.0f) {
    QIB_INVARIANT(channels != 0);
}

void OutputFilters::run(const float* in, float* out, std::size_t frames) {
    const float coef = coef_;
    if (channels_ == 2) {
        // Both channels in one loop: four independent recurrences in flight.
        float e0 = emphasis_y_[0], e1 = emphasis_y_[1];
        float x0 = dc_x_[0], x1 = dc_x_[1];
        float y0 = dc_y_[0], y1 = dc_y_[1];
        for (std::size_t f = 0; f < frames; ++f) {
            // Each input sample is read before the output at the same index is written, which is
            // what lets `out` equal `in`.
            e0 = e0 * coef + in[2 * f];
            e1 = e1 * coef + in[2 * f + 1];
            const float d0 = y0 * kDcPole + (e0 - x0);
            const float d1 = y1 * kDcPole + (e1 - x1);
            x0 = e0;
            x1 = e1;
            y0 = d0;
            y1 = d1;
            out[2 * f] = clamp_sample(d0);
            out[2 * f + 1] = clamp_sample(d1);
        }
        // The carried state is stored back only after the loop, so the next call resumes from the
        // last frame.
        emphasis_y_ = {e0, e1};
        dc_x_ = {x0, x1};
        dc_y_ = {y0, y1};
        return;
    }
    const std::size_t channels = channels_;
    // One channel at a time, with that channel's state held in locals and written back after its
    // frames.
    for (std::size_t c = 0; c < channels; ++c) {
        float e = emphasis_y_[c], xp = dc_x_[c], yp = dc_y_[c];
        for (std::size_t f = 0; f < frames; ++f) {
            const std::size_t i = f * channels + c;
            e = e * coef + in[i];
            const float y = yp * kDcPole + (e - xp);
            xp = e;
            yp = y;
            out[i] = clamp_sample(y);
        }
        emphasis_y_[c] = e;
        dc_x_[c] = xp;
        dc_y_[c] = yp;
    }
}

}  // namespace qib
