#include "player/window/frame_update.h"

#include <imgui.h>

#include <optional>

#include "platform/paths.h"
#include "player/window/main_panel.h"

namespace qib {

std::vector<std::filesystem::path> collect_dropped_paths(const std::vector<DroppedItem>& items) {
    std::vector<std::filesystem::path> paths;
    for (const DroppedItem& item : items)
        if (item.path) paths.push_back(path_from_utf8(*item.path));
    return paths;
}

void show_central_panel(PlayerApp& app, ViewState& view, PlayTime pos) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                       ImGuiWindowFlags_NoScrollWithMouse;
    ImGui::Begin("##central", nullptr, flags);
    show_main_panel(app, view, pos);
    ImGui::End();
}

bool update(PlayerApp& app, ViewState& view, const FrameInput& input) {
    std::optional<std::vector<std::filesystem::path>> dropped;
    if (input.dropped_anything) dropped = collect_dropped_paths(input.dropped);
    const EngineFrame frame = run_engine_frame(app, dropped);
    show_central_panel(app, view, frame.position);
    return frame.repaint;
}

}  // namespace qib
