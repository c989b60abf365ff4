#include "player/window/style.h"

namespace qib {
namespace {

ImVec4 colour(ImU32 packed) {
    return ImGui::ColorConvertU32ToFloat4(packed);
}

}  // namespace

void apply_player_style(ImGuiStyle& style) {
    style = ImGuiStyle();
    ImGui::StyleColorsDark(&style);
    ImVec4* c = style.Colors;

    c[ImGuiCol_WindowBg] = colour(colours::panel);
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);  // frames paint their own fill
    c[ImGuiCol_PopupBg] = colour(colours::panel);
    c[ImGuiCol_Border] = colour(colours::outline);
    c[ImGuiCol_Separator] = colour(colours::outline);
    c[ImGuiCol_SeparatorHovered] = colour(colours::outline);
    c[ImGuiCol_SeparatorActive] = colour(colours::outline);

    c[ImGuiCol_FrameBg] = colour(rgb(52, 52, 64));
    c[ImGuiCol_FrameBgHovered] = colour(rgb(72, 72, 88));
    c[ImGuiCol_FrameBgActive] = colour(rgb(20, 140, 220));
    c[ImGuiCol_SliderGrab] = colour(rgb(52, 52, 64));
    c[ImGuiCol_SliderGrabActive] = colour(rgb(20, 140, 220));
    c[ImGuiCol_Header] = colour(rgb(0, 80, 140));
    c[ImGuiCol_HeaderHovered] = colour(rgb(72, 72, 88));
    c[ImGuiCol_HeaderActive] = colour(rgb(20, 140, 220));
    c[ImGuiCol_TextSelectedBg] = colour(rgb(0, 80, 140));

    // The dark theme's greys that stay visible.
    c[ImGuiCol_Text] = colour(colours::label_text);
    c[ImGuiCol_Button] = colour(colours::button_face[0]);
    c[ImGuiCol_ButtonHovered] = colour(colours::button_face[1]);
    c[ImGuiCol_ButtonActive] = colour(colours::button_face[2]);
    c[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);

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

    style.ItemSpacing = ImVec2(3, 3);
    style.FramePadding = ImVec2(8, 4);
    style.ScrollbarSize = 8;
    style.WindowPadding = ImVec2(8, 8);
}

}  // namespace qib
