/*
 * Rebuilds the ImGui style for the player from a fresh default and the dark theme, then overrides
 * colour slots with the palette's colours and sets rounding, borders and spacing.
 */
#include "player/window/style.h"

namespace qib {
namespace {

// Goes through the packed ImU32 form that to_imgui gives, since the style's slots hold float
// colours.
ImVec4 colour(Rgba rgba) {
    return ImGui::ColorConvertU32ToFloat4(to_imgui(rgba));
}

}  // namespace

void apply_player_style(ImGuiStyle& style) {
    // Resetting first makes the result independent of what the style held before, so applying it
    // twice gives the same style.
    style = ImGuiStyle();
    ImGui::StyleColorsDark(&style);
    ImVec4* c = style.Colors;

    c[ImGuiCol_WindowBg] = colour(palette::panel);
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);  // frames paint their own fill
    c[ImGuiCol_PopupBg] = colour(palette::panel);
    c[ImGuiCol_Border] = colour(palette::outline);
    c[ImGuiCol_Separator] = colour(palette::outline);
    c[ImGuiCol_SeparatorHovered] = colour(palette::outline);
    c[ImGuiCol_SeparatorActive] = colour(palette::outline);

    // ui::slider reads these slots for its rail, its filled part and its handle, so changing them
    // recolours every slider.
    c[ImGuiCol_FrameBg] = colour(palette::slate);
    c[ImGuiCol_FrameBgHovered] = colour(palette::hover_grey);
    c[ImGuiCol_FrameBgActive] = colour(palette::pressed_blue);
    c[ImGuiCol_SliderGrab] = colour(palette::slate);
    c[ImGuiCol_SliderGrabActive] = colour(palette::pressed_blue);
    c[ImGuiCol_Header] = colour(palette::selection_blue);
    c[ImGuiCol_HeaderHovered] = colour(palette::hover_grey);
    c[ImGuiCol_HeaderActive] = colour(palette::pressed_blue);
    c[ImGuiCol_TextSelectedBg] = colour(palette::selection_blue);

    // The dark theme's greys that stay visible.
    c[ImGuiCol_Text] = colour(palette::label_grey);
    c[ImGuiCol_Button] = colour(palette::button_face.idle);
    c[ImGuiCol_ButtonHovered] = colour(palette::button_face.hovered);
    c[ImGuiCol_ButtonActive] = colour(palette::button_face.pressed);
    c[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);

    // Square corners everywhere; of the borders, only popups keep one, one pixel wide.
    style.WindowRounding = 0;
    style.ChildRounding = 0;
    style.PopupRounding = 0;
    style.FrameRounding = 0;
    style.GrabRounding = 0;
    style.ScrollbarRounding = 0;
    style.TabRounding = 0;
    style.WindowBorderSize = 0;
    style.ChildBorderSize = 0;
    style.FrameBorderSize = 0;
    style.PopupBorderSize = 1;

    // ItemSpacing.x is the gap ui::Row leaves between placed items, and FramePadding is what
    // ui::button_size adds around a caption.
    style.ItemSpacing = ImVec2(3, 3);
    style.FramePadding = ImVec2(8, 4);
    style.ScrollbarSize = 8;
    style.WindowPadding = ImVec2(8, 8);
}

}  // namespace qib
