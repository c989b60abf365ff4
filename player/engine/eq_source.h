// The equalising playback source: the decoded samples from a start point on,
// each through a ten-band graphic equaliser of its own channel on the way to
// the sink. The samples are shared read-only with the application state, so
// starting or seeking copies nothing. Bands are peaking filters (the Audio EQ Cookbook's) in 32-bit
// arithmetic, driven by the shared gains.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "player/engine/audio_mixer.h"
#include "player/engine/eq_bands.h"
#include "player/engine/eq_gains.h"

namespace qib {

inline constexpr float EQ_Q = 1.41f;

// One band of one channel, direct form I.
struct Biquad {
    float freq = 0.0f;  // centre, Hz
    float q = EQ_Q;
    std::uint32_t sample_rate = 0;
    float a1 = 0.0f, a2 = 0.0f;            // feedback, divided by a0
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f;  // feed-forward, divided by a0
    float x1 = 0.0f, x2 = 0.0f;  // previous inputs
    float y1 = 0.0f, y2 = 0.0f;  // previous outputs
    float last_gain = 0.0f;      // dB the coefficients were computed from

    float process(float x) {
        const float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    // A band at or above half the rate has its poles on or outside the unit
    // circle: it passes samples through unchanged instead (b0 = 1, rest 0).
    bool realisable() const { return freq * 2.0f < static_cast<float>(sample_rate); }
};

using EqChain = std::array<Biquad, kEqBands>;

// A flat (0 dB) chain per channel at `sample_rate`, in channel order.
std::vector<EqChain> build_eq_chains(std::uint32_t sample_rate, std::uint16_t channels);

// Recomputes the coefficients of `band` for a gain of `gain_db`, keeping its
// filter state.
void set_band_gain(Biquad& band, float gain_db);

// A decoded track's interleaved samples, never changed once decoded: the
// application state, every playing source and the displays hold the same
// buffer, which is freed when the last of them lets go.
using SharedSamples = std::shared_ptr<const std::vector<float>>;

class QibEqSource final : public SampleSource {
public:
    // Plays `samples` from index `start` (the start of a frame) on; `filters`
    // has one chain per channel. Needs sample_rate >= 1 and channels >= 1.
    QibEqSource(SharedSamples samples, std::size_t start, std::vector<EqChain> filters,
                SharedGains gains, std::uint32_t sample_rate, std::uint16_t channels);

    // The next equalised sample, or nothing at the end (and ever after). Each
    // chain picks up gain changes at least once every 256 frames: channels
    // but the last in frames 0, 256, ...; the last channel in frames 255,
    // 511, ... (a mono chain after its 256th, 512th, ... sample).
    std::optional<float> next_sample();

    std::size_t read(std::span<float> out) override;
    std::uint16_t channels() const override { return channels_; }
    std::uint32_t sample_rate() const override { return sample_rate_; }
    const std::vector<EqChain>& filters() const { return filters_; }

private:
    void refresh(EqChain& chain);

    std::vector<EqChain> filters_;
    SharedSamples samples_;
    std::size_t read_index_;
    SharedGains gains_;
    std::uint64_t counter_ = 0;
    std::uint32_t sample_rate_;
    std::uint16_t channels_;
};

}  // namespace qib
