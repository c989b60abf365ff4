/*
 * Tests of the ten-band equaliser source. Each test builds a signal, wraps it as shared samples
 * and reads it through a QibEqSource made from build_eq_chains and an EqGains. The checks then
 * compare the output samples, settled peaks or the source's per-channel filter coefficients
 * against a flat chain built fresh. Together they cover the band layout, pass-through at flat
 * gains, the gain a boosted band applies, the threshold for recomputing a band, per-channel
 * histories, the sample at which new gains are first heard, and reading from a start frame to the
 * end.
 */
#include "player/engine/eq_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace qib::test {
namespace {

constexpr std::uint32_t kRate = 44100;

// Interleaved frames of a sine wave. Channel c is shifted by phase_step * c radians, so the
// channels differ only when phase_step is nonzero; at the default 0 every channel carries the same
// values.
std::vector<float> sine(std::size_t frames, double frequency, double amplitude, std::uint32_t rate,
                        std::uint16_t channels = 1, double phase_step = 0.0) {
    std::vector<float> out(frames * channels);
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::uint16_t c = 0; c < channels; ++c) {
            out[f * channels + c] = static_cast<float>(
                amplitude * std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(f) / rate +
                                     phase_step * c));
        }
    }
    return out;
}

SharedSamples shared(std::vector<float> samples) {
    return std::make_shared<const std::vector<float>>(std::move(samples));
}

SharedGains gains_with(std::size_t band, float db) {
    auto gains = std::make_shared<EqGains>();
    gains->set(band, db);
    return gains;
}

// Runs the whole signal through a new source from frame 0 in one read and expects every sample
// back. Each call starts from fresh filter histories, so two calls with different gains can be
// compared sample by sample.
std::vector<float> equalise(const std::vector<float>& samples, const SharedGains& gains,
                            std::uint32_t rate = kRate, std::uint16_t channels = 1) {
    QibEqSource source(shared(samples), 0, build_eq_chains(rate, channels), gains, rate, channels);
    std::vector<float> out(samples.size());
    EXPECT_EQ(source.read(out), samples.size());
    return out;
}

// Largest magnitude on one channel from frame `from` onwards, stepping by `channels` over the
// interleave. Starting past the first frames keeps the filter's start-up transient out of the
// measurement.
float peak(const std::vector<float>& samples, std::size_t from, std::size_t channels = 1,
           std::size_t channel = 0) {
    float top = 0.0f;
    for (std::size_t i = from * channels + channel; i < samples.size(); i += channels) {
        top = std::max(top, std::fabs(samples[i]));
    }
    return top;
}

TEST(EqSource, EveryChannelHasTheTenBandsInOrder) {
    // Each channel's chain holds these ten centres in this order, all with the same Q of 1.41.
    const float centres[kEqBands] = {60, 170, 310, 600, 1000, 3000, 6000, 12000, 14000, 16000};
    for (const EqChain& chain : build_eq_chains(kRate, 2)) {
        for (std::size_t b = 0; b < kEqBands; ++b) {
            EXPECT_EQ(chain[b].freq, centres[b]) << b;
            EXPECT_EQ(chain[b].q, 1.41f) << b;
        }
    }
}

TEST(EqSource, FlatGainsPassAFullScaleSignalWithinRounding) {
    // A full-scale stereo sine of 997 Hz, with the right channel one radian ahead of the left.
    const std::vector<float> in = sine(kRate, 997.0, 1.0, kRate, 2, 1.0);
    QibEqSource source(shared(in), 0, build_eq_chains(kRate, 2), std::make_shared<EqGains>(), kRate, 2);
    std::vector<float> out(in.size());
    ASSERT_EQ(source.read(out), in.size());
    for (std::size_t i = 0; i < in.size(); ++i) ASSERT_NEAR(out[i], in[i], 0.001f) << i;
    // No refresh recomputed a band: 0 - 0 stays under the threshold.
    const std::vector<EqChain> fresh = build_eq_chains(kRate, 2);
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t b = 0; b < kEqBands; ++b) {
            EXPECT_EQ(source.filters()[c][b].b0, fresh[c][b].b0);
            EXPECT_EQ(source.filters()[c][b].a2, fresh[c][b].a2);
        }
    }
}

TEST(EqSource, TwelveDecibelsAtOneKilohertzScaleASettledSineByAbout3_98) {
    // Half a second at 1 kHz, which is band 4 in the centre table. Peaks are measured from frame
    // 11025, a quarter second in. 12 dB is 10^(12/20) ≈ 3.98 in amplitude, so a cut of -12 dB
    // should divide the peak by the same factor.
    const std::vector<float> in = sine(kRate / 2, 1000.0, 0.2, kRate);
    const std::size_t settled = kRate / 4;
    const float input_peak = peak(in, settled);
    EXPECT_NEAR(peak(equalise(in, gains_with(4, 12.0f)), settled) / input_peak, 3.98f, 0.04f);
    EXPECT_NEAR(input_peak / peak(equalise(in, gains_with(4, -12.0f)), settled), 3.98f, 0.04f);
}

TEST(EqSource, RecomputesABandOnlyOnceItsGainMovedAHundredthOfADecibel) {
    // 0.009 dB stays below the hundredth-of-a-decibel step. After the refresh, the band therefore
    // keeps last_gain 0 and the flat coefficients; moving the gain to 0.01 reaches the step and
    // recomputes it.
    auto gains = gains_with(3, 0.009f);
    QibEqSource source(shared(std::vector<float>(2048, 0.25f)), 0, build_eq_chains(kRate, 1), gains, kRate, 1);
    const Biquad flat = build_eq_chains(kRate, 1)[0][3];
    std::vector<float> out(256);
    source.read(out);  // the 256th sample refreshes
    EXPECT_EQ(source.filters()[0][3].last_gain, 0.0f);
    EXPECT_EQ(source.filters()[0][3].b0, flat.b0);

    gains->set(3, 0.01f);
    source.read(out);
    EXPECT_EQ(source.filters()[0][3].last_gain, 0.01f);
    EXPECT_NE(source.filters()[0][3].b0, flat.b0);
}

TEST(EqSource, EachChannelIsFilteredWithItsOwnHistoryOnly) {
    const auto gains = gains_with(2, 9.0f);
    std::vector<float> a = sine(4096, 300.0, 0.5, kRate, 2, 1.0);
    std::vector<float> b = a;
    // Odd indices are the right channel; only those are replaced, with a repeating pattern. The
    // left outputs must still match bit for bit, and index 1001, a right sample, must differ.
    for (std::size_t i = 1; i < b.size(); i += 2) b[i] = static_cast<float>(i % 7) * 0.1f;
    const std::vector<float> out_a = equalise(a, gains, kRate, 2);
    const std::vector<float> out_b = equalise(b, gains, kRate, 2);
    for (std::size_t i = 0; i < a.size(); i += 2) ASSERT_EQ(out_a[i], out_b[i]) << "left " << i;
    EXPECT_NE(out_a[1001], out_b[1001]);
}

// The first output sample that differs from the flat chain's, per channel.
std::size_t first_changed_frame(std::uint16_t channels, std::uint16_t channel) {
    std::vector<float> in = sine(1024, 1000.0, 0.5, kRate, channels, 0.5);
    for (float& x : in) x += 0.1f;  // no sample 0, which every chain passes alike
    const std::vector<float> flat = equalise(in, std::make_shared<EqGains>(), kRate, channels);
    const std::vector<float> boosted = equalise(in, gains_with(4, 6.0f), kRate, channels);
    for (std::size_t f = 0; f < 1024; ++f) {
        if (flat[f * channels + channel] != boosted[f * channels + channel]) return f;
    }
    return 1024;
}

// For a stereo source the left channel already carries the new gains at frame 0 and the right from
// frame 255. A mono source carries them from sample index 255.
TEST(EqSource, PicksUpGainsInFrameZeroOnTheLeftAnd255OnTheRightAndTheMono256thSample) {
    EXPECT_EQ(first_changed_frame(2, 0), 0u);
    EXPECT_EQ(first_changed_frame(2, 1), 255u);
    EXPECT_EQ(first_changed_frame(1, 0), 255u);
}

TEST(EqSource, StartsAtItsFrameOfTheSharedSamplesAndReportsTheEndAgainAndAgain) {
    const SharedSamples samples = shared({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
    // Starting at frame 2 of three stereo frames leaves 0.3 to 0.6, four samples. A use count of 2
    // means this handle plus the source's own.
    QibEqSource source(samples, 2, build_eq_chains(kRate, 2), std::make_shared<EqGains>(), kRate, 2);
    EXPECT_EQ(samples.use_count(), 2);  // read where they lie, not copied
    std::vector<float> out(6);
    ASSERT_EQ(source.read(out), 4u);
    // Flat chains pass the first samples through within rounding.
    EXPECT_NEAR(out[0], 0.3f, 1e-6f);
    EXPECT_NEAR(out[1], 0.4f, 1e-6f);
    // Once the samples are used up, next_sample keeps returning false and read keeps returning 0;
    // neither call fails.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(source.next_sample());
    EXPECT_EQ(source.read(out), 0u);
    EXPECT_EQ(source.channels(), 2u);
    EXPECT_EQ(source.sample_rate(), kRate);
}

}  // namespace
}  // namespace qib::test
