// The oscilloscope's trace of the decoded samples at the play position.
#include "player/view/oscilloscope.h"

#include <algorithm>

namespace qib {

// The width is cut to whole pixels first, and a zero, negative or NaN width counts as 0: a width
// of 301.7 gives 150 points, and 60 gives 30, which is raised to 50.
std::size_t scope_point_count(float width) {
    const std::uint64_t whole = width > 0.0f ? static_cast<std::uint64_t>(width) : 0;
    return std::max<std::uint64_t>(whole / 2, kScopeMinPoints);
}

std::vector<PaintPoint> scope_trace(std::span<const float> samples, std::uint64_t base,
                                    const PaintRect& strip) {
    const std::size_t points = scope_point_count(strip.width());
    const float w = strip.width();
    const float h = strip.height();
    const float centre = (strip.min_y + strip.max_y) * 0.5f;
    std::vector<PaintPoint> trace;
    trace.reserve(points);
    for (std::size_t k = 0; k < points; ++k) {
        // base may be the largest index; compare without forming base + 8k.
        const std::uint64_t offset = kScopeSampleStep * k;
        // Testing base < size first keeps size - base from wrapping below zero.
        const bool inside = base < samples.size() && offset < samples.size() - base;
        const float s = inside ? samples[base + offset] : 0.0f;
        // k / points stays below 1, so x runs from min_x up to one step short of max_x: 50 points
        // over 100 pixels end at min_x + 98.
        const float x = ((static_cast<float>(k) / static_cast<float>(points)) * w) + strip.min_x;
        // A sample of 1.0 lands 0.4 of the height below the centre, so samples within ±1 stay
        // inside the strip.
        trace.push_back({x, ((s * h) * 0.4f) + centre});
    }
    return trace;
}

ScopeDrawing oscilloscope_frame(PlayingView playing, const PaintRect& strip, PlayTime pos) {
    ScopeDrawing drawing;
    drawing.background = {strip, palette::display_background};
    drawing.centre_y = (strip.min_y + strip.max_y) * 0.5f;
    if (!playing.playing) {
        drawing.idle_line = true;
    } else if (const LoadedTrack* track = playing.track) {
        const std::uint64_t base = sample_index_at(pos, track->sample_rate, track->channels);
        drawing.trace = scope_trace(*track->samples, base, strip);
    }
    return drawing;
}

}  // namespace qib
