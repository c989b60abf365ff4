// The visualiser strip under the track line: level bars or the oscilloscope,
// switched by a click on the strip.
#include <imgui.h>

#include <vector>

#include "player/view/level_bars.h"
#include "player/view/oscilloscope.h"
#include "player/view/palette.h"
#include "player/window/painter.h"
#include "player/window/widgets.h"
#include "player/window/window_seams.h"

namespace qib {
namespace {

// Fixed height of the strip; its width is whatever room is left in the window.
constexpr float kStripHeight = 60.0f;

// level_bars_frame takes the bar state by reference, so it is kept in the view from frame to
// frame.
void paint_bars(ImDrawList& draw, const PlayerApp& app, LevelBarState& bars, const PaintRect& strip, PlayTime pos) {
    for (const FilledRect& shape : level_bars_frame(bars, app.playback.view(), strip, pos)) fill(draw, shape);
}

// The trace follows the play clock of this moment rather than the frame's
// position.
void paint_oscilloscope(ImDrawList& draw, const PlayerApp& app, const PaintRect& strip) {
    const ScopeDrawing scope = oscilloscope_frame(app.playback.view(), strip, app.playback.position());
    fill(draw, scope.background);
    if (scope.idle_line) {
        draw.AddLine(ImVec2(strip.min_x, scope.centre_y), ImVec2(strip.max_x, scope.centre_y),
                     to_imgui(kScopeIdleLineColour), kScopeIdleLineWidth);
    }
    // AddPolyline needs ImVec2 points, so the trace is copied into a local buffer; an empty trace
    // draws nothing.
    if (!scope.trace.empty()) {
        std::vector<ImVec2> points;
        points.reserve(scope.trace.size());
        for (PaintPoint point : scope.trace) points.push_back(to_imgui(point));
        draw.AddPolyline(points.data(), static_cast<int>(points.size()), to_imgui(palette::accent),
                         ImDrawFlags_None, kScopeTraceWidth);
    }
}

}  // namespace

void show_visualizer_strip(PlayerApp& app, ViewState& view, PlayTime pos) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 size(ImGui::GetContentRegionAvail().x, kStripHeight);
    const ImVec2 max(min.x + size.x, min.y + size.y);
    // The invisible button takes the strip's space and its clicks; the mode flips before painting,
    // so the new mode shows in the same frame.
    if (ImGui::InvisibleButton("##visualizer", size)) view.scope_mode = !view.scope_mode;

    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const PaintRect strip{min.x, min.y, max.x, max.y};
    // Clipping to the strip keeps bars or a trace that reach past it from painting over the
    // widgets around it.
    draw.PushClipRect(min, max, true);
    if (view.scope_mode) {
        paint_oscilloscope(draw, app, strip);
    } else {
        paint_bars(draw, app, view.bars, strip, pos);
    }
    draw.PopClipRect();
    // The log records which mode was drawn as the item's text.
    ui::log_item("area", view.scope_mode ? "oscilloscope" : "level bars", min, max);
}

}  // namespace qib
