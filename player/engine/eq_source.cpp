/*
 * A sample source that runs shared interleaved samples through a chain of ten peaking filters per
 * channel on the audio thread. build_eq_chains makes flat chains. next_sample takes one sample at
 * a time, picks the chain by channel and, once every 256 frames, recomputes each band whose shared
 * gain has moved by 0.01 dB or more. read fills a span from next_sample until the samples run out.
 */
#include "player/engine/eq_source.h"

#include <cmath>
#include <utility>

namespace qib {

namespace {

constexpr float kTwoPi = 6.2831855f;  // 2 pi rounded to 32 bits

// This is the band's angular frequency: 1000 Hz at 48000 Hz gives about 0.131.
float band_w0(const Biquad& band) {
    return (band.freq * kTwoPi) / static_cast<float>(band.sample_rate);
}

Biquad flat_band(float freq, std::uint32_t sample_rate) {
    Biquad band;
    band.freq = freq;
    band.q = EQ_Q;
    band.sample_rate = sample_rate;
    if (!band.realisable()) return band;  // passes through
    const float w0 = band_w0(band);
    const float alpha = std::sin(w0) / 2.82f;  // EQ_Q + EQ_Q
    const float c = std::cos(w0);
    const float a0 = alpha + 1.0f;
    // These are set_band_gain's coefficients at 0 dB, where A is 1, so the band passes its input
    // unchanged.
    band.b0 = a0 / a0;
    band.b1 = band.a1 = (-2.0f * c) / a0;
    band.b2 = band.a2 = (1.0f - alpha) / a0;
    return band;
}

}  // namespace

std::vector<EqChain> build_eq_chains(std::uint32_t sample_rate, std::uint16_t channels) {
    EqChain chain;
    for (std::size_t i = 0; i < kEqBands; ++i) chain[i] = flat_band(EQ_FREQUENCIES[i], sample_rate);
    // Each channel gets its own copy of the chain.
    return std::vector<EqChain>(channels, chain);
}

void set_band_gain(Biquad& band, float gain_db) {
    // The gain is recorded even when the band is not realisable, so refresh does not retry it
    // until the gain moves.
    band.last_gain = gain_db;
    if (!band.realisable()) return;
    // A = 10^(dB/40), so +6 dB gives about 1.41.
    const float a = std::pow(10.0f, gain_db / 40.0f);
    const float w0 = band_w0(band);
    const float alpha = std::sin(w0) / (band.q + band.q);
    const float c = std::cos(w0);
    const float a0 = 1.0f + alpha / a;
    band.b0 = (1.0f + a * alpha) / a0;
    band.b1 = (-2.0f * c) / a0;
    band.b2 = (1.0f - a * alpha) / a0;
    band.a1 = (-2.0f * c) / a0;
    band.a2 = (1.0f - alpha / a) / a0;
}

QibEqSource::QibEqSource(SharedSamples samples, std::size_t start, std::vector<EqChain> filters,
                         SharedGains gains, std::uint32_t sample_rate, std::uint16_t channels)
    : filters_(std::move(filters)),
      samples_(std::move(samples)),
      read_index_(start),
      gains_(std::move(gains)),
      sample_rate_(sample_rate),
      channels_(channels) {}

void QibEqSource::refresh(EqChain& chain) {
    for (std::size_t i = 0; i < kEqBands; ++i) {
        const float gain = gains_->get(i);
        // A NaN difference is not below the threshold either.
        if (std::fabs(gain - chain[i].last_gain) < 0.01f) continue;
        set_band_gain(chain[i], gain);
    }
}

std::optional<float> QibEqSource::next_sample() {
    const std::vector<float>& samples = *samples_;
    if (read_index_ >= samples.size()) return std::nullopt;
    const std::size_t k = read_index_++;
    const float x = samples[k];
    const std::size_t channel = k % channels_;
    // counter_ counts frames: it steps once per frame, on the last channel.
    if (channel == channels_ - 1u) ++counter_;
    EqChain& chain = filters_[channel];
    // Each chain is refreshed once per 256 frames: in stereo, chain 1 is refreshed when counter_
    // reaches 256 and chain 0 on the next frame.
    if ((counter_ & 0xFF) == 0) refresh(chain);
    float y = x;
    for (Biquad& band : chain) y = band.process(y);
    return y;
}

std::size_t QibEqSource::read(std::span<float> out) {
    std::size_t written = 0;
    while (written < out.size()) {
        const std::optional<float> sample = next_sample();
        if (!sample) break;
        out[written++] = *sample;
    }
    return written;
}

}  // namespace qib
