/*
 * Checks the analysis stage end to end on seeded noise: signals are padded with pad_signal first,
 * then framed by num_frames, transformed by analyze_signal or analyze_frame, band-limited and
 * gated, and weighted by the mid and side curves. The coefficient array is laid out as frames ×
 * channels × 2048 floats. One frame is checked against a direct double-precision DCT-IV sum, and a
 * one-worker run must give the same bits as a parallel one.
 */
#include "lib/analysis.h"

#include <gtest/gtest.h>
#include <oneapi/tbb/global_control.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "lib/preprocess.h"
#include "lib/transform.h"

namespace qib {
namespace {

// A fixed seed makes the same samples on every run, uniform in [-0.5, 0.5).
std::vector<float> noise(std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (float& x : v) x = dist(gen);
    return v;
}

// Takes the signal by value, so the caller's vector stays unpadded and only the returned copy is
// padded in place.
std::vector<float> padded_copy(std::vector<float> signal, std::size_t channels) {
    pad_signal(signal, channels);
    return signal;
}

TEST(Analysis, FrameCountFollowsTheInputLength) {
    struct Case {
        std::size_t input_frames;
        std::uint64_t frames;
    };
    // Frames per channel after padding: 3 or 1024 input frames give 2 frames; 1025 or 2048 give 3.
    // The padded size is halved because the input is stereo.
    for (const Case& c : {Case{3, 2}, Case{1024, 2}, Case{1025, 3}, Case{2048, 3}}) {
        const std::vector<float> input(c.input_frames * 2, 0.25f);
        const std::vector<float> padded = padded_copy(input, 2);
        EXPECT_EQ(num_frames(padded.size() / 2), c.frames) << c.input_frames << " input frames";
    }
    EXPECT_EQ(num_frames(0), 0u);
    // A padded length of 2047 holds no whole frame, so the count is 0.
    EXPECT_EQ(num_frames(2047), 0u);
}

TEST(Analysis, CoefficientArrayHoldsEveryFrameAndChannel) {
    const std::vector<float> padded = padded_copy(noise(1025 * 2, 1), 2);
    const std::vector<float> coefficients = analyze_signal(padded, 2, 44100);
    // 1025 stereo frames give 3 frames (see above), each with 2 channels of 2048 coefficients.
    EXPECT_EQ(coefficients.size(), 3u * 2u * 2048u);
}

TEST(Analysis, BandLimitCutsOutsideTenHertzToTwentyTwoKilohertz) {
    struct Case {
        std::uint32_t rate;
        std::size_t first_cut_at_top;  // 2048: nothing cut at the top
        std::size_t first_passing;     // lowest bin that passes
    };
    // Bin 0 is always cut. At 22050 Hz bin 1 is cut as well and nothing is cut at the top; at
    // 44100 and 48000 Hz the top cut starts at 2044 and 1878.
    for (const Case& c : {Case{44100, 2044, 1}, Case{48000, 1878, 1}, Case{22050, 2048, 2}}) {
        std::vector<float> row(kFrameSize, 1.0f);
        apply_band_limit_and_gate(row, c.rate);
        for (std::size_t k = 0; k < kFrameSize; ++k) {
            const bool passes = k >= c.first_passing && k < c.first_cut_at_top;
            EXPECT_EQ(row[k], passes ? 1.0f : 0.0f) << "rate " << c.rate << " bin " << k;
        }
    }
}

TEST(Analysis, SoftGateShrinksOnlyTinyCoefficients) {
    std::vector<float> row(kFrameSize, 0.0f);
    // Bins 100 to 104 pass the band limit at 44100 Hz, so only the gate acts on them: a magnitude
    // of 1.5e-5 shrinks to a quarter with its sign kept, while 3e-5 and above are left as they
    // are.
    row[100] = 1.5e-5f;
    row[101] = -3e-5f;
    row[102] = -1.5e-5f;
    row[103] = 0.0f;
    row[104] = 3e-4f;
    apply_band_limit_and_gate(row, 44100);
    EXPECT_NEAR(row[100] / 1.5e-5f, 0.25f, 1e-6f);
    EXPECT_EQ(row[101], -3e-5f);
    EXPECT_EQ(row[102], -row[100]);
    EXPECT_EQ(row[103], 0.0f);
    EXPECT_EQ(row[104], 3e-4f);
}

TEST(Analysis, WeightCurvesRaiseTwoToFiveKilohertz) {
    struct Case {
        std::uint32_t rate;
        std::size_t first_raised;
        std::size_t last_raised;
    };
    // Inside the raised bin range the mid curve is 1.1 and the side curve 1.045; outside it they
    // are 1.0 and 0.95.
    for (const Case& c : {Case{44100, 186, 464}, Case{48000, 171, 426}}) {
        const WeightCurves curves = build_weight_curves(c.rate);
        ASSERT_EQ(curves.mid.size(), kFrameSize);
        ASSERT_EQ(curves.side.size(), kFrameSize);
        for (std::size_t k = 0; k < kFrameSize; ++k) {
            const bool raised = k >= c.first_raised && k <= c.last_raised;
            EXPECT_EQ(curves.mid[k], raised ? 1.1f : 1.0f) << c.rate << " bin " << k;
            EXPECT_EQ(curves.side[k], raised ? 1.045f : 0.95f) << c.rate << " bin " << k;
        }
    }
}

TEST(Analysis, SideCurveWeightsOnlyChannelOneOfMidSide) {
    const WeightCurves curves = build_weight_curves(44100);
    for (std::uint64_t row = 0; row < 12; ++row) {
        // Compares addresses, so curve_for_row must return a reference into the curves. Only odd
        // rows of two-channel mid/side get the side curve.
        EXPECT_EQ(&curve_for_row(curves, row, 2, true), row % 2 == 1 ? &curves.side : &curves.mid);
        EXPECT_EQ(&curve_for_row(curves, row, 2, false), &curves.mid);
        EXPECT_EQ(&curve_for_row(curves, row, 6, false), &curves.mid);
        EXPECT_EQ(&curve_for_row(curves, row, 1, false), &curves.mid);
    }
}

// The windowed, scaled DCT-IV of each frame against a direct evaluation of
// the sum in double precision.
TEST(Analysis, FrameMatchesDirectTransformOfTheWindowedChannel) {
    const std::uint16_t channels = 2;
    const std::vector<float> padded = padded_copy(noise(3000 * channels, 2), channels);
    const DctIv dct(kFrameSize);
    const AnalysisInput input{padded, channels, 48000, sine_window(kFrameSize), &dct};
    // Frame 2 starts at sample 2 × kHop of each channel.
    const std::uint64_t m = 2;
    std::vector<float> frame(channels * kFrameSize);
    analyze_frame(input, m, frame);

    const double pi = 3.141592653589793;
    for (std::size_t c = 0; c < channels; ++c) {
        std::vector<float> expected(kFrameSize);
        for (std::size_t k = 0; k < kFrameSize; ++k) {
            double sum = 0.0;
            for (std::size_t n = 0; n < kFrameSize; ++n) {
                const float x = padded[(m * kHop + n) * channels + c] * input.window[n];
                sum += x * std::cos(pi / 2048.0 * (static_cast<double>(n) + 0.5) * (static_cast<double>(k) + 0.5));
            }
            // The sum is scaled by 1/32.
            expected[k] = static_cast<float>(sum * 0.03125);
        }
        // analyze_frame's output is already band-limited and gated, so the expected row gets the
        // same step.
        apply_band_limit_and_gate(expected, 48000);
        for (std::size_t k = 0; k < kFrameSize; ++k) {
            // The 2e-5 tolerance covers the float transform against the double-precision sum.
            ASSERT_NEAR(frame[c * kFrameSize + k], expected[k], 2e-5) << "channel " << c << " bin " << k;
        }
    }
}

TEST(Analysis, CoefficientsDoNotDependOnTheNumberOfWorkers) {
    const std::vector<float> padded = padded_copy(noise(40000 * 3, 3), 3);
    std::vector<float> serial;
    {
        // Limits TBB to one worker while `one` lives; the closing brace lifts the limit before the
        // parallel run.
        oneapi::tbb::global_control one(oneapi::tbb::global_control::max_allowed_parallelism, 1);
        serial = analyze_signal(padded, 3, 44100);
    }
    const std::vector<float> parallel = analyze_signal(padded, 3, 44100);
    ASSERT_EQ(serial.size(), parallel.size());
    // memcmp requires identical bits, so any summation order that depended on the number of
    // workers would fail here.
    EXPECT_EQ(0, std::memcmp(serial.data(), parallel.data(), serial.size() * sizeof(float)));
}

}  // namespace
}  // namespace qib
