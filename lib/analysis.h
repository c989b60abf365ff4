// Frame analysis of the encoder: the padded signal is cut into 2048-point
// frames with a hop of 1024, windowed with the sine window, transformed with
// the DCT-IV, scaled, band limited to 10 Hz .. 22 kHz and softly gated.
// Also the two per-bin weight curves stored in the file and the weight of
// every coefficient.
//
// Coefficient layout: coefficient k of channel c in frame m sits at
// (m * channels + c) * 2048 + k. One frame/channel pair is one row of the
// payload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lib/transform.h"

namespace qib {

inline constexpr std::size_t kFrameSize = 2048;  // n_size, bins per row
inline constexpr std::size_t kHop = 1024;
inline constexpr float kAnalysisScale = 0.03125f;  // sqrt(2 / 2048)

// Frames of a padded signal of `padded_frames` frames per channel:
// (padded_frames - 2048) / 1024, or 0 when padded_frames < 2048.
std::uint64_t num_frames(std::uint64_t padded_frames);

// What every frame task reads; shared and unchanged while frames run.
// `padded` is the interleaved signal (frame n, channel c at n * channels + c); it is
// read channel by channel, which is the de-interleave done frame by frame.
struct AnalysisInput {
    std::span<const float> padded;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::vector<float> window;  // sine_window(2048)
    const DctIv* dct = nullptr;  // length 2048; run() is thread-safe
};

// Fills `out` (channels * 2048 floats, channel 0 first) with the
// coefficients of frame m. Thread-safe for distinct `out`.
void analyze_frame(const AnalysisInput& input, std::uint64_t m, std::span<float> out);

// Centre frequency of bin k in Hz, in 32-bit arithmetic.
float bin_frequency(std::size_t k, std::uint32_t rate);

// Zeroes the bins outside 10 Hz .. 22 kHz and shrinks coefficients below
// 3e-5 in magnitude by the square of their ratio to 3e-5. `row` is one row
// of 2048 scaled coefficients.
void apply_band_limit_and_gate(std::span<float> row, std::uint32_t rate);

// Analyses every frame of `padded` on the worker pool and returns the
// coefficient array (num_frames * channels * 2048 floats, each frame where
// the layout above puts it, whatever order the pool runs them in).
std::vector<float> analyze_signal(std::span<const float> padded, std::uint16_t channels,
                                  std::uint32_t rate);

struct WeightCurves {
    std::vector<float> mid;   // 2048 values
    std::vector<float> side;  // 2048 values
};

WeightCurves build_weight_curves(std::uint32_t rate);

// The curve that weights payload row `row`: side rows (channel 1 of a
// mid/side signal) use `side`, every other row `mid`. There is no
// per-coefficient weight buffer: coefficient i has the weight
// curve_for_row(i / 2048)[i % 2048].
inline const std::vector<float>& curve_for_row(const WeightCurves& curves, std::uint64_t row,
                                               std::uint16_t channels, bool is_mid_side) {
    return (is_mid_side && channels != 0 && row % channels == 1) ? curves.side : curves.mid;
}

}  // namespace qib
