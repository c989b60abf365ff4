/*
 * Tests the steps that prepare interleaved float samples, each of which rewrites a vector in place
 * given its channel count: pad_signal adds a mirrored 1024-frame pre-roll and a zero tail to whole
 * blocks, apply_pre_emphasis filters each channel, apply_transient_lift lifts sharp rises across
 * the flat sequence, and choose_mid_side may turn stereo into mid and side. Each expected value is
 * computed independently of the code under test and compared by exact float equality, so a change
 * in rounding order fails the tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "lib/preprocess.h"

namespace qib {
namespace {

// Frame k, channel c of a test input: a value unique to that sample.
std::vector<float> numbered_input(std::size_t frames, std::size_t channels) {
    // k * 10 + c + 1 is never zero, so zero padding is told apart from input, and stays unique
    // while channels is below 10; frame 2, channel 1 holds 22.
    std::vector<float> input(frames * channels);
    for (std::size_t k = 0; k < frames; ++k) {
        for (std::size_t c = 0; c < channels; ++c) input[k * channels + c] = static_cast<float>(k * 10 + c + 1);
    }
    return input;
}

// Copies the channel values of frame n out of an interleaved signal.
std::vector<float> frame(const std::vector<float>& signal, std::size_t n, std::size_t channels) {
    return {signal.begin() + static_cast<std::ptrdiff_t>(n * channels),
            signal.begin() + static_cast<std::ptrdiff_t>((n + 1) * channels)};
}

TEST(PadSignal, PreRollMirrorsTheOpeningAndTheTailFillsToWholeBlocks) {
    struct Case {
        std::size_t input_frames;
        std::size_t channels;
        std::size_t zero_preroll_frames;  // at the start of the pre-roll
        std::size_t total_frames;
    };
    // For 3 input frames only frames 2 and 1 can be mirrored, so the first 1022 pre-roll frames
    // are silent; the total is 1024 * ((1027 + 1023) / 1024 + 2) = 4096 frames.
    const Case cases[] = {
        {3, 2, 1022, 4096},     // tail of 3069 frames
        {1024, 1, 1, 4096},     // input frame 1024 does not exist
        {1025, 1, 0, 5120},
        {1500, 3, 0, 5120},
        {2048, 2, 0, 5120},     // pre-roll plus input fill whole blocks: tail of 2048
        {1, 6, 1024, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.input_frames << " frames x " << c.channels);
        const auto input = numbered_input(c.input_frames, c.channels);
        // Padded where it lies when there is room for the padding.
        std::vector<float> padded;
        // The reserve leaves room for the largest padding, so pad_signal can extend the buffer in
        // place, which the data() check below confirms.
        padded.reserve(input.size() + kMaxPaddingFrames * c.channels);
        padded = input;
        const float* const buffer = padded.data();
        pad_signal(padded, c.channels);
        ASSERT_EQ(padded.size(), c.total_frames * c.channels);
        EXPECT_EQ(padded.data(), buffer);

        const std::vector<float> silence(c.channels, 0.0f);
        for (std::size_t n = 0; n < kPreRollFrames; ++n) {
            // Frame 0 is never mirrored: pre-roll frame n holds input frame 1024 - n, and an index
            // beyond the input gives silence.
            const std::size_t mirrored = kPreRollFrames - n;  // input frame 1024 ... 1
            const auto expected = n < c.zero_preroll_frames ? silence : frame(input, mirrored, c.channels);
            ASSERT_EQ(frame(padded, n, c.channels), expected) << "pre-roll frame " << n;
        }
        // The input is copied unchanged right after the 1024 pre-roll frames.
        ASSERT_TRUE(std::equal(input.begin(), input.end(), padded.begin() + 1024 * c.channels));
        // Everything after the input, to the end of the padded signal, must be zero.
        for (std::size_t i = (1024 + c.input_frames) * c.channels; i < padded.size(); ++i) {
            ASSERT_EQ(padded[i], 0.0f) << i;
        }
    }
}

TEST(PadSignal, FrameCountIsTwoBlocksPastTheRoundedUpLength) {
    for (std::size_t frames : {1u, 500u, 1023u, 1024u, 2047u, 3071u, 3072u, 3073u, 10000u}) {
        const std::size_t f0 = 1024 + frames;
        // For 3072 frames: f0 = 4096, which rounds up to 4 blocks; 2 more make 6, so 6144 frames.
        const std::size_t expected = 1024 * ((f0 + 1023) / 1024 + 2);
        std::vector<float> signal(frames * 2, 0.5f);
        pad_signal(signal, 2);
        EXPECT_EQ(signal.size(), expected * 2) << frames;
    }
}

TEST(PadSignalDeathTest, NoChannelsIsABrokenInvariant) {
    std::vector<float> signal{0.1f, 0.2f};
    // pad_signal must abort with this message when given zero channels, rather than divide by it.
    EXPECT_DEATH(pad_signal(signal, 0), "broken invariant: channels != 0");
}

// x[n] + (-0.28f * x[n-1]) with the product rounded to 32 bits before the sum,
// computed independently of how the compiler treats float expressions.
float emphasised(float current, float previous) {
    // A product of two floats is exact in double, so the cast to float is its only rounding; the
    // double sum of two floats rounded to float equals a float sum, so FMA contraction or wider
    // evaluation cannot change the result.
    const auto product = static_cast<float>(static_cast<double>(-0.28f) * static_cast<double>(previous));
    return static_cast<float>(static_cast<double>(current) + static_cast<double>(product));
}

TEST(PreEmphasis, ImpulseAndRoundingOrder) {
    std::vector<float> impulse(4096 * 2, 0.0f);
    // Index 21 is frame 10, channel 1; the next sample of that channel is index 23, which must
    // hold -0.28f as a double, and no other sample may change.
    impulse[2 * 10 + 1] = 1.0f;
    apply_pre_emphasis(impulse, 2);
    for (std::size_t i = 0; i < impulse.size(); ++i) {
        const float expected = i == 21 ? 1.0f : i == 23 ? -0.2800000011920929f : 0.0f;
        ASSERT_EQ(impulse[i], expected) << i;
    }

    // The fixed seed makes the random signal, and so any failure, repeatable.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> any(-1.5f, 1.5f);
    std::vector<float> signal(4096 * 3);
    for (auto& x : signal) x = any(random);
    const auto original = signal;
    apply_pre_emphasis(signal, 3);
    // The first frame has no previous sample in its channel and stays as it was.
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(signal[c], original[c]);
    for (std::size_t i = 3; i < signal.size(); ++i) {
        // Each sample subtracts from the original previous sample of its own channel, three values
        // back, not from an already filtered one.
        ASSERT_EQ(signal[i], emphasised(original[i], original[i - 3])) << i;
    }
}

// The lift factor, written as the exact float value, so the expected products below round like the
// code's.
constexpr float kLift = 1.00499999523162841796875f;

TEST(TransientLift, OnlyRisesAboveThresholdAreLiftedByAFixedFactor) {
    struct Case {
        const char* what;
        std::vector<float> in;
        std::vector<float> out;
    };
    // A rise is the growth in magnitude from the previous sample: 0.1 to -0.8 is a rise of 0.7,
    // and exactly 0.6 is not lifted.
    const Case cases[] = {
        {"rise of exactly 0.6", {0.0f, 0.6f}, {0.0f, 0.6f}},
        {"rise of 0.7", {0.1f, -0.8f}, {0.1f, -0.8f * kLift}},
        {"rise of 1.9", {0.0f, 1.9f}, {0.0f, 1.9f * kLift}},
        {"falls are never lifted", {0.9f, 0.0f, -0.1f}, {0.9f, 0.0f, -0.1f}},
        // 1.302 - 0.7 > 0.6 but 1.302 - 0.7 * 1.005 is not: the lifted value counts.
        {"compared with the lifted neighbour", {0.0f, 0.7f, 1.302f}, {0.0f, 0.7f * kLift, 1.302f}},
        {"first sample untouched", {0.95f}, {0.95f}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> signal = c.in;
        // Takes no channel count: neighbours are adjacent values in the flat sequence.
        apply_transient_lift(signal);
        EXPECT_EQ(signal, c.out);
    }
}

TEST(TransientLift, NeighboursAreInterleavedSamplesAcrossChannels) {
    // Stereo frames (0, 0.9) and (0.9, 0): channel 1 rises from channel 0 of
    // its frame; channel 0 of the next frame compares with that lifted value.
    std::vector<float> signal{0.0f, 0.9f, 0.05f, 0.9f};
    apply_transient_lift(signal);
    // After the lifted 0.9, the value 0.05 is a fall and stays; the last 0.9 then rises by 0.85
    // from it and is lifted.
    EXPECT_EQ(signal, (std::vector<float>{0.0f, 0.9f * kLift, 0.05f, 0.9f * kLift}));
}

struct StereoCase {
    const char* what;
    // Gives the left and right values of frame n; mid_side is the decision expected for the whole
    // signal.
    std::function<std::pair<float, float>(std::size_t)> frame;
    bool mid_side;
};

TEST(ChooseMidSide, DecidesOnEveryHundredthFrame) {
    // At 0.52 and 0.48 the side is 0.02 against a mid of 0.5, so 4 %; at 0.53 and 0.47 it is 6 %,
    // and only that one switches.
    const StereoCase cases[] = {
        {"identical channels", [](std::size_t n) { float x = std::sin(0.01f * static_cast<float>(n)) + 0.1f; return std::pair{x, x}; }, false},
        {"silence", [](std::size_t) { return std::pair{0.0f, 0.0f}; }, true},
        {"side 4 % of mid", [](std::size_t) { return std::pair{0.52f, 0.48f}; }, false},
        {"side 6 % of mid", [](std::size_t) { return std::pair{0.53f, 0.47f}; }, true},
        {"opposite channels", [](std::size_t) { return std::pair{0.5f, -0.5f}; }, true},
        {"differences only off the sampled frames",
         [](std::size_t n) { return n % 100 == 0 ? std::pair{0.5f, 0.5f} : std::pair{0.9f, -0.9f}; }, false},
        {"NaN", [](std::size_t n) { return std::pair{n == 0 ? std::numeric_limits<float>::quiet_NaN() : 0.5f, 0.5f}; }, true},
    };
    for (const StereoCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> signal;
        for (std::size_t n = 0; n < 4096; ++n) {
            const auto [l, r] = c.frame(n);
            signal.push_back(l);
            signal.push_back(r);
        }
        const auto original = signal;
        // On true, the signal must have been rewritten in place as mid and side; on false it must
        // be left untouched.
        ASSERT_EQ(choose_mid_side(signal, 2), c.mid_side);
        if (!c.mid_side) {
            EXPECT_EQ(signal, original);
            continue;
        }
        for (std::size_t n = 0; n < 4096; ++n) {
            const float l = original[2 * n];
            const float r = original[2 * n + 1];
            // The expected sums are rounded to float first, then halved in double and rounded
            // again.
            const float mid = static_cast<float>(static_cast<double>(l + r) * 0.5);
            const float side = static_cast<float>(static_cast<double>(l - r) * 0.5);
            // A NaN frame is skipped, since NaN never compares equal to itself.
            if (std::isnan(l)) continue;
            ASSERT_EQ(signal[2 * n], mid) << n;
            ASSERT_EQ(signal[2 * n + 1], side) << n;
        }
    }
}

TEST(ChooseMidSide, OnlyStereoIsConsidered) {
    for (std::size_t channels : {1u, 6u}) {
        // Alternating ±0.7 would favour mid and side if stereo, yet mono and six channels must
        // stay as they are.
        std::vector<float> signal(4096 * channels);
        for (std::size_t i = 0; i < signal.size(); ++i) signal[i] = (i % 2 == 0) ? 0.7f : -0.7f;
        const auto original = signal;
        EXPECT_FALSE(choose_mid_side(signal, channels)) << channels;
        EXPECT_EQ(signal, original);
    }
}

}  // namespace
}  // namespace qib
