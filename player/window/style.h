// The look of the player's window: colours, strokes and spacing, on top of
// ImGui's dark theme.
#pragma once

#include <imgui.h>

namespace qib {

constexpr ImU32 rgb(int r, int g, int b, int a = 255) {
    return IM_COL32(r, g, b, a);
}

// Colours the window's widgets use beyond ImGui's own colour slots.
namespace colours {
inline constexpr ImU32 panel = rgb(36, 36, 44);
inline constexpr ImU32 outline = rgb(100, 100, 110);  // separators and frame outlines
inline constexpr ImU32 accent = rgb(0, 255, 128);     // green texts
inline constexpr ImU32 label_text = rgb(140, 140, 140);
inline constexpr ImU32 white = rgb(255, 255, 255);
// Buttons without a fill of their own, by state: idle, hovered, pressed.
inline constexpr ImU32 button_face[] = {rgb(60, 60, 60), rgb(70, 70, 70), rgb(55, 55, 55)};
inline constexpr ImU32 button_caption[] = {rgb(180, 180, 180), rgb(240, 240, 240), rgb(255, 255, 255)};
inline constexpr ImU32 hovered_outline = rgb(150, 150, 150);
inline constexpr ImU32 pressed_outline = rgb(255, 255, 255);
}  // namespace colours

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
