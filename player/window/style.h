// The look of the player's window: colours, strokes and spacing, on top of
// ImGui's dark theme.
#pragma once

#include <imgui.h>

#include "player/view/palette.h"
#include "player/window/painter.h"

namespace qib {

// The three looks of an interactive widget.
enum class WidgetState { idle, hovered, pressed };

constexpr ImU32 colour_in(const palette::StateColours& colours, WidgetState state) {
    switch (state) {
        case WidgetState::idle: return to_imgui(colours.idle);
        case WidgetState::hovered: return to_imgui(colours.hovered);
        case WidgetState::pressed: return to_imgui(colours.pressed);
    }
    return to_imgui(colours.idle);
}

// Strokes and shapes of widget states.
inline constexpr float kSeparatorStroke = 1.5f;
inline constexpr float kSeparatorHeight = 6.0f;  // space a separator takes, line included
inline constexpr float kWidgetOutline = 1.0f;    // hovered and pressed widgets
inline constexpr float kWidgetExpansion = 1.0f;  // hovered and pressed widgets grow by this on every side
inline constexpr float kPressedRounding = 2.0f;

// ImGui colour slots that hold the strong background fills and the
// selection fill, which the window's sliders and seek bar read:
//   FrameBg         idle fill (rails, idle handles)
//   FrameBgHovered  hovered fill (hovered handles)
//   FrameBgActive   pressed fill (dragged handles)
//   Header          selection fill (the filled part of a slider)
// Changing one of them with PushStyleColor changes every later widget.

// Sets the window's style, starting from ImGui's dark theme.
void apply_player_style(ImGuiStyle& style);

}  // namespace qib
