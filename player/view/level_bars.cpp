// Level bars: the loudness at the play position, the per-bar animation and
// the segments each bar is painted with.
#include "player/view/level_bars.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "player/view/palette.h"

namespace qib {

namespace {

// Bars of a 60-pixel strip reach at most 57 pixels.
constexpr float kBarReach = 0.95f;

}  // namespace

float level_window(std::span<const float> samples, std::uint32_t sample_rate,
                   std::uint16_t channels, PlayTime pos) {
    const std::uint64_t idx = sample_index_at(pos, sample_rate, channels);
    // idx may be the largest index; compare without forming idx + 512.
    if (idx >= samples.size() || samples.size() - idx <= kLevelWindow) return 0.0f;
    float sum = 0.0f;
    for (std::size_t j = 0; j < kLevelWindow; ++j) sum += std::fabs(samples[idx + j]);
    // The sum is divided by 512 for the mean; the clamp keeps samples above full scale from
    // pushing the level past 1.
    return std::clamp(sum * (1.0f / static_cast<float>(kLevelWindow)), 0.0f, 1.0f);
}

float bar_target(std::size_t index, std::size_t count, double pos_seconds, float level,
                 float random) {
    // The wobble's frequency grows with the bar index, so neighbouring bars move apart; for
    // example, bar 10 at 2 s gives a = 18.
    const double a = (static_cast<double>(index) * 0.3 + 6.0) * pos_seconds;
    const auto wobble = static_cast<float>(std::fabs(std::cos(2.3 * a)) * 0.3 + std::fabs(std::sin(a)));
    // The low quarter of the bars is lifted, the slope falls to the right.
    const float boost = index < count / 4 ? 1.5f : 1.0f;
    // The slope runs from 1.2 at bar 0 down to about 0.51 at bar 63 of 64.
    const float slope = (static_cast<float>(index) / static_cast<float>(count)) * -0.7f + 1.2f;
    // The level is scaled by 3.5 so quiet passages still move the bars, and min then caps the
    // result at 1.
    const float t = ((slope * (wobble + random)) * boost) * (level * 3.5f);
    return std::min(t, 1.0f);
}

void step_playing_bar(BarState bar, float target) {
    if (target > bar.level) {
        // Rising is fast: a target of 0.5 from a level of 0.2 gives 0.35 + 0.06 = 0.41. Falling
        // keeps 82 % a frame.
        bar.level = std::min(target * 0.7f + bar.level * 0.3f, 1.0f);
    } else {
        bar.level = bar.level * 0.82f;
    }
    if (bar.level > bar.peak) {
        bar.peak = bar.level;
        bar.hold = kPeakHoldTime;
    } else {
        // With a 0.5 hold spent at 0.016 per frame, a peak stays about 32 frames before it starts
        // falling 5 % a frame.
        bar.hold = bar.hold - kFrameTime;
        if (bar.hold <= 0.0f) bar.peak = bar.peak * 0.95f;
    }
}

void step_idle_bar(BarState bar) {
    bar.level = bar.level * 0.88f;
    bar.peak = bar.peak * 0.92f;
}

BarSpan bar_span(const PaintRect& strip, std::size_t index, std::size_t count) {
    const auto n = static_cast<float>(count);
    // For a 400-wide strip of 64 bars, (400 - 128) / 64 gives bars 4.25 wide and 6.25 per bar with
    // the gap; below 2 the bar is widened and the row runs past the edge.
    const float bar_width = std::max((strip.width() - kBarGap * n) / n, 2.0f);
    const float stride = bar_width + kBarGap;
    const float x0 = (static_cast<float>(index) * stride + strip.min_x) + 1.0f;
    return {x0, x0 + bar_width};
}

Rgba segment_colour(float d, float strip_height) {
    const float share = d / strip_height;
    if (share > 0.8f) return palette::level_red;
    if (share > 0.5f) return palette::level_yellow;
    return palette::level_green;
}

void append_bar_shapes(std::vector<FilledRect>& shapes, const PaintRect& strip, BarSpan span,
                       float level, float peak) {
    const float h = strip.height();
    const float bar_height = std::max(level * h * kBarReach, 0.0f);
    // At level 1 in a 60-high strip, bar_height is 57 and segments start at d = 0, 4, ..., 56,
    // fifteen of them, each checked against the strip's top.
    for (float d = 0.0f; d < bar_height; d += kSegmentStep) {
        const float top = strip.max_y - d - kSegmentHeight;
        if (top >= strip.min_y) {
            shapes.push_back({{span.x0, top, span.x1, top + kSegmentHeight}, segment_colour(d, h)});
        }
    }
    const float peak_height = std::max(peak * h * kBarReach, 0.0f);
    // The peak mark is 2 pixels high and centred on the peak height; it is skipped while that
    // height is 5 pixels or less.
    if (peak_height > 5.0f && strip.max_y - peak_height >= strip.min_y) {
        shapes.push_back({{span.x0, strip.max_y - peak_height - 1.0f, span.x1,
                           strip.max_y - peak_height + 1.0f},
                          palette::white});
    }
}

float default_bar_random() {
    // There is one generator per thread, seeded once, so each thread draws from its own state.
    static thread_local std::minstd_rand generator{std::random_device{}()};
    std::uniform_real_distribution<float> term(0.0f, kBarRandomLimit);
    // Rounding can make a float distribution return its upper end.
    return std::min(term(generator), std::nextafter(kBarRandomLimit, 0.0f));
}

std::vector<FilledRect> level_bars_frame(LevelBarState& bars, PlayingView playing,
                                         const PaintRect& strip, PlayTime pos,
                                         const BarRandom& random) {
    float level = 0.0f;
    if (playing.playing && playing.track) {
        const LoadedTrack& track = *playing.track;
        level = level_window(*track.samples, track.sample_rate, track.channels, pos);
    }
    const double pos_seconds = play_seconds(pos);
    const std::size_t count = bars.bar_levels.size();
    // Only as many bars as all three vectors hold are stepped, while the layout still divides the
    // strip by bar_levels' size.
    const std::size_t drawn =
        std::min({bars.bar_levels.size(), bars.bar_peaks.size(), bars.bar_holds.size()});
    std::vector<FilledRect> shapes;
    for (std::size_t i = 0; i < drawn; ++i) {
        BarState bar{bars.bar_levels[i], bars.bar_peaks[i], bars.bar_holds[i]};
        if (playing.playing) {
            step_playing_bar(bar, bar_target(i, count, pos_seconds, level, random()));
        } else {
            step_idle_bar(bar);
        }
        append_bar_shapes(shapes, strip, bar_span(strip, i, count), bar.level, bar.peak);
    }
    return shapes;
}

}  // namespace qib
