#include "codec/resample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace qib {
namespace {

struct LengthCase {
    std::uint64_t input_samples;
    std::uint32_t from_rate;
    std::uint32_t to_rate;
    std::uint64_t expected;
};

TEST(ResampleLinear, OutputLengthFollowsTheRateRatio) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const LengthCase cases[] = {
        {88200, 44100, 48000, 96000},  // one second of stereo, up
        {96000, 48000, 44100, 88200},  // and down
        {0, 44100, 48000, 0},
        {7, 3, 2, 4},  // rounds down
        // Beyond 2^24 samples a float length would already be off.
        {(1ull << 25) + 1, 44100, 88200, (1ull << 26) + 2},
        {kMax / 2, 1, 4, kMax},  // saturates
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resampled_length(c.input_samples, c.from_rate, c.to_rate), c.expected)
            << c.input_samples << " samples " << c.from_rate << " -> " << c.to_rate;
    }
}

TEST(ResampleLinear, OneSecondOfStereoHasTheTargetLength) {
    std::vector<float> at_44100(88200, 0.25f);
    EXPECT_EQ(resample_linear(at_44100, 2, 44100, 48000).size(), 96000u);
    std::vector<float> at_48000(96000, 0.25f);
    EXPECT_EQ(resample_linear(at_48000, 2, 48000, 44100).size(), 88200u);
    // An odd sample count still gives whole frames.
    EXPECT_EQ(resample_linear(std::vector<float>(9, 0.0f), 2, 3, 2).size(), 6u);
}

TEST(ResampleLinear, InterpolatesBetweenNeighboursAndFadesPastTheEnd) {
    // Doubling the rate: every second output frame lies halfway; the last
    // one's right neighbour is past the end and counts as silence.
    const std::vector<float> stereo = {0.0f, 1.0f, 0.5f, -1.0f, 1.0f, 0.0f};
    const std::vector<float> expected = {0.0f,  1.0f,  0.25f, 0.0f, 0.5f, -1.0f,
                                         0.75f, -0.5f, 1.0f,  0.0f, 0.5f, 0.0f};
    EXPECT_EQ(resample_linear(stereo, 2, 22050, 44100), expected);

    // Equal rates copy the input.
    EXPECT_EQ(resample_linear(stereo, 2, 44100, 44100), stereo);
}

// The same conversion with positions in 32-bit floats, as playback used to
// compute it: for short inputs the two must agree within rounding.
std::vector<float> resample_with_float_positions(const std::vector<float>& in, std::uint64_t channels,
                                                 std::uint32_t from, std::uint32_t to) {
    const float ratio = static_cast<float>(from) / static_cast<float>(to);
    const auto n = static_cast<std::uint64_t>(static_cast<float>(in.size()) / ratio);
    std::vector<float> out;
    for (std::uint64_t i = 0; i < n / channels; ++i) {
        const float pos = static_cast<float>(i) * ratio;
        const auto j = static_cast<std::uint64_t>(std::floor(pos));
        const float f = pos - static_cast<float>(j);
        for (std::uint64_t c = 0; c < channels; ++c) {
            const std::uint64_t ia = j * channels + c;
            const std::uint64_t ib = (j + 1) * channels + c;
            const float a = ia < in.size() ? in[ia] : 0.0f;
            const float b = ib < in.size() ? in[ib] : 0.0f;
            out.push_back(a * (1 - f) + b * f);
        }
    }
    return out;
}

TEST(ResampleLinear, ShortInputsMatchFloatPositionsWithinRounding) {
    struct Case {
        std::uint16_t channels;
        std::uint32_t from;
        std::uint32_t to;
    };
    const Case cases[] = {{2, 44100, 48000}, {2, 48000, 44100}, {1, 8000, 44100}, {3, 96000, 44100}};
    for (const auto& c : cases) {
        std::vector<float> in(static_cast<std::size_t>(c.channels) * 3000);
        for (std::size_t k = 0; k < in.size(); ++k) in[k] = std::sin(0.37f * static_cast<float>(k));
        const auto got = resample_linear(in, c.channels, c.from, c.to);
        const auto old = resample_with_float_positions(in, c.channels, c.from, c.to);
        ASSERT_EQ(got.size(), old.size()) << c.from << " -> " << c.to;
        for (std::size_t k = 0; k < got.size(); ++k) {
            ASSERT_NEAR(got[k], old[k], 1e-3) << c.from << " -> " << c.to << " at " << k;
        }
    }
}

TEST(ResampleLinear, PositionsStayExactBeyondTwoToThe24OutputFrames) {
    // 8 kHz to 96 kHz: twelve output frames per input frame, so a short input
    // gives more than 2^24 output frames, where a float can no longer hold
    // the frame index. A sawtooth makes every position visible.
    const std::size_t beyond = std::size_t{1} << 24;
    const std::size_t input_len = beyond / 12 + 16;
    std::vector<float> saw(input_len);
    for (std::size_t k = 0; k < input_len; ++k) saw[k] = static_cast<float>(k % 256) / 256.0f;

    const auto out = resample_linear(saw, 1, 8000, 96000);
    ASSERT_GE(out.size(), beyond + 48);
    for (std::size_t i = beyond - 24; i < beyond + 48; ++i) {
        const std::size_t j = i / 12;
        const double f = static_cast<double>(i % 12) / 12.0;
        const double a = static_cast<double>(j % 256) / 256.0;
        const double b = static_cast<double>((j + 1) % 256) / 256.0;
        ASSERT_NEAR(out[i], a * (1 - f) + b * f, 1e-6) << "output frame " << i;
        ASSERT_NE(out[i], out[i - 1]) << "output frame " << i << " repeats a position";
    }
}

}  // namespace
}  // namespace qib
