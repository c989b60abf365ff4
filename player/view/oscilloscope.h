// The oscilloscope: every 8th decoded sample from the play position drawn as
// a trace across the strip, or a faint centre line while nothing plays. Like
// the level bars it reads the decoded buffer, never the audio output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "player/view/paint_shapes.h"
#include "player/view/palette.h"
#include "player/engine/play_time.h"
#include "player/engine/playback.h"

namespace qib {

inline constexpr std::size_t kScopeMinPoints = 50;
inline constexpr std::size_t kScopeSampleStep = 8;  // interleaved samples between points
inline constexpr float kScopeTraceWidth = 1.5f;
inline constexpr float kScopeIdleLineWidth = 1.0f;
inline constexpr Rgba kScopeIdleLineColour = palette::with_alpha(palette::accent, 77);

// Points of the trace for a strip `width` pixels wide: one per 2 whole
// pixels, at least 50.
std::size_t scope_point_count(float width);

// The trace over `strip` from interleaved sample `base` on: positive values
// go down, and points past the end of the buffer lie on the centre line.
std::vector<PaintPoint> scope_trace(std::span<const float> samples, std::uint64_t base,
                                    const PaintRect& strip);

// What the oscilloscope paints in one frame: the background, then either
// the trace (playing with samples), the centre line (not playing) or
// nothing more (playing without samples).
struct ScopeDrawing {
    FilledRect background;
    std::vector<PaintPoint> trace;        // an open polyline, kScopeTraceWidth wide, accent colour
    bool idle_line = false;               // from (min x, centre) to (max x, centre)
    float centre_y = 0.0f;
};
ScopeDrawing oscilloscope_frame(PlayingView playing, const PaintRect& strip, PlayTime pos);

}  // namespace qib
