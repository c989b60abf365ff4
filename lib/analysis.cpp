/*
 * Turns the padded interleaved signal into the coefficient array. analyze_signal counts the frames
 * with num_frames, builds one DCT and one sine window, and has the worker pool call analyze_frame
 * once per frame into that frame's own slot. analyze_frame windows, transforms and scales each
 * channel, then passes it through apply_band_limit_and_gate. That gate places bins with
 * bin_frequency, as build_weight_curves does.
 */
#include "lib/analysis.h"

#include <oneapi/tbb/parallel_for.h>

#include <chrono>
#include <cmath>

#include "base/invariant.h"

namespace qib {

namespace {

// Both cut-offs are inclusive. At 48000 Hz a bin is 11.71875 Hz wide, so bin 0 is zeroed, bin 1
// (11.7 Hz) is kept and bin 1878 (22007.8 Hz) is zeroed.
constexpr float kLowCutHz = 10.0f;
constexpr float kHighCutHz = 22000.0f;
constexpr float kGateLevel = 3e-5f;

// The raised band is half-open, from 2 kHz up to but not including 5 kHz. At 48000 Hz it covers
// bins 171 (2003.9 Hz) through 426 (4992.2 Hz).
constexpr float kRaisedLowHz = 2000.0f;
constexpr float kRaisedHighHz = 5000.0f;
constexpr float kMidRaised = 1.1f;
constexpr float kMidPlain = 1.0f;
constexpr float kSideRaised = 1.045f;
constexpr float kSidePlain = 0.95f;

}  // namespace

std::uint64_t num_frames(std::uint64_t padded_frames) {
    // For example, 5120 padded frames give (5120 - 2048) / 1024 = 3 frames, each with all 2048
    // points inside the signal.
    return padded_frames < kFrameSize ? 0 : (padded_frames - kFrameSize) / kHop;
}

float bin_frequency(std::size_t k, std::uint32_t rate) {
    const float bin_width = (static_cast<float>(rate) * 0.5f) / static_cast<float>(kFrameSize);
    return static_cast<float>(k) * bin_width;
}

void apply_band_limit_and_gate(std::span<float> row, std::uint32_t rate) {
    for (std::size_t k = 0; k < row.size(); ++k) {
        const float f = bin_frequency(k, rate);
        float& c = row[k];
        if (f < kLowCutHz || f > kHighCutHz) {
            c = 0.0f;
        } else if (std::fabs(c) < kGateLevel) {
            // The factor q squared is 1 at the gate level and shrinks toward 0, so the gate has no
            // jump. A value of 1.5e-5 gives q = 0.5 and becomes 3.75e-6.
            const float q = std::fabs(c) / kGateLevel;
            c = c * (q * q);
        }
    }
}

void analyze_frame(const AnalysisInput& input, std::uint64_t m, std::span<float> out) {
    const std::size_t channels = input.channels;
    const std::size_t frames_in_signal = input.padded.size() / channels;
    const std::size_t first = static_cast<std::size_t>(m) * kHop;
    for (std::size_t c = 0; c < channels; ++c) {
        float* buf = out.data() + c * kFrameSize;
        for (std::size_t k = 0; k < kFrameSize; ++k) {
            const std::size_t n = first + k;
            // A position past the signal reads as zero instead of being read out of range.
            buf[k] = n < frames_in_signal ? input.padded[n * channels + c] * input.window[k] : 0.0f;
        }
        input.dct->run(buf);
        for (std::size_t k = 0; k < kFrameSize; ++k) buf[k] *= kAnalysisScale;
        apply_band_limit_and_gate({buf, kFrameSize}, input.rate);
    }
}

std::vector<float> analyze_signal(std::span<const float> padded, std::uint16_t channels,
                                  std::uint32_t rate) {
    QIB_INVARIANT(channels != 0);
    const std::uint64_t frames = num_frames(padded.size() / channels);
    const std::size_t row_block = static_cast<std::size_t>(channels) * kFrameSize;

    const DctIv dct(kFrameSize);
    const AnalysisInput input{padded, channels, rate, sine_window(kFrameSize), &dct};
    std::vector<float> coefficients(static_cast<std::size_t>(frames) * row_block);

    // Each task writes only its own frame's slot, so the array comes out in
    // frame order and bit-identical whatever the number of workers.
    oneapi::tbb::parallel_for(std::uint64_t{0}, frames, [&](std::uint64_t m) {
        analyze_frame(input, m, {coefficients.data() + static_cast<std::size_t>(m) * row_block, row_block});
    });
    return coefficients;
}

WeightCurves build_weight_curves(std::uint32_t rate) {
    WeightCurves curves{std::vector<float>(kFrameSize), std::vector<float>(kFrameSize)};
    for (std::size_t k = 0; k < kFrameSize; ++k) {
        const float f = bin_frequency(k, rate);
        const bool raised = f >= kRaisedLowHz && f < kRaisedHighHz;
        curves.mid[k] = raised ? kMidRaised : kMidPlain;
        curves.side[k] = raised ? kSideRaised : kSidePlain;
    }
    return curves;
}

}  // namespace qib
