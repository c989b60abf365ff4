// Hands shapes computed without ImGui to an ImGui draw list.
#pragma once

#include <imgui.h>

#include "player/view/paint_shapes.h"

namespace qib {

constexpr ImU32 to_imgui(Rgba colour) {
    return IM_COL32(colour.r, colour.g, colour.b, colour.a);
}

inline ImVec2 to_imgui(PaintPoint point) {
    return ImVec2(point.x, point.y);
}

inline void fill(ImDrawList& draw, const FilledRect& shape) {
    draw.AddRectFilled(ImVec2(shape.rect.min_x, shape.rect.min_y),
                       ImVec2(shape.rect.max_x, shape.rect.max_y), to_imgui(shape.colour));
}

}  // namespace qib
