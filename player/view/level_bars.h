// The level display: 64 bars that rise with the loudness of the decoded
// samples at the play position, animated by a per-bar wobble, each with a
// peak mark that holds for a while and then falls. It reads the decoded
// buffer and the play clock, never the audio output, so the equaliser does
// not show in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "player/view/paint_shapes.h"
#include "player/engine/play_time.h"
#include "player/engine/playback.h"

namespace qib {

inline constexpr std::size_t kLevelWindow = 512;     // samples summed per frame
inline constexpr float kBarRandomLimit = 0.15f;      // random term in [0, limit)
inline constexpr float kPeakHoldTime = 0.5f;         // frames of 0.016 before a peak falls
inline constexpr float kFrameTime = 0.016f;
inline constexpr float kBarGap = 2.0f;
inline constexpr float kSegmentStep = 4.0f;          // a segment every 4 pixels
inline constexpr float kSegmentHeight = 3.0f;

// Mean magnitude of the 512 interleaved samples from the sample at `pos`,
// clamped to [0, 1]; 0 when fewer than 513 samples are left from there.
float level_window(std::span<const float> samples, std::uint32_t sample_rate,
                   std::uint16_t channels, PlayTime pos);

// Height bar `index` of `count` aims for this frame: the level shaped by a
// wobble that depends on the bar and the position, plus the random term
// `random` in [0, 0.15). At most 1.
float bar_target(std::size_t index, std::size_t count, double pos_seconds, float level,
                 float random);

// One bar's state between frames.
struct BarState {
    float& level;
    float& peak;
    float& hold;
};

// A played frame: the bar attacks towards `target` or decays, and its peak
// mark is raised (and held) or, once its hold has run out, falls.
void step_playing_bar(BarState bar, float target);
// A frame while paused or stopped: bar and peak sink, the hold stays.
void step_idle_bar(BarState bar);

// Left and right edge of bar `index` of `count` in `strip`: bars are at
// least 2 wide with 2 between them; bars past the right edge are left to
// the painter's clip.
struct BarSpan {
    float x0 = 0.0f, x1 = 0.0f;
};
BarSpan bar_span(const PaintRect& strip, std::size_t index, std::size_t count);

// Colour of the segment that starts `d` pixels above the bottom of a strip
// `strip_height` high: green, yellow above half, red above 80 %.
Rgba segment_colour(float d, float strip_height);

// Appends the segments of one bar of `level` and its peak mark, bottom
// segment first.
void append_bar_shapes(std::vector<FilledRect>& shapes, const PaintRect& strip, BarSpan span,
                       float level, float peak);

// Draws a random term in [0, 0.15) for one bar.
using BarRandom = std::function<float()>;
// The GUI thread's generator.
float default_bar_random();

inline constexpr std::size_t kLevelBars = 64;

// The bars between frames: current heights, peak marks and peak hold
// timers, one of each per bar.
struct LevelBarState {
    std::vector<float> bar_levels = std::vector<float>(kLevelBars, 0.0f);
    std::vector<float> bar_peaks = std::vector<float>(kLevelBars, 0.0f);
    std::vector<float> bar_holds = std::vector<float>(kLevelBars, 0.0f);
};

// One frame of the level display: updates `bars` for the play position
// `pos` of `playing` and returns what to paint in `strip`, bar by bar from
// the left. One random term is drawn per bar while playing, none otherwise.
std::vector<FilledRect> level_bars_frame(LevelBarState& bars, PlayingView playing,
                                         const PaintRect& strip, PlayTime pos,
                                         const BarRandom& random = default_bar_random);

}  // namespace qib
