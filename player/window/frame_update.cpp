/*
 * Runs one window frame. Dropped items become file paths, the engine step runs with them, the
 * central panel draws and records what the user asked, and those requests are applied before the
 * frame returns. PlayerFrames keeps any file dialog a frame asked for until between_frames runs
 * it, after rendering.
 */
#include "player/window/frame_update.h"

#include <imgui.h>

#include <optional>
#include <utility>

#include "platform/paths.h"
#include "player/window/main_panel.h"

namespace qib {

std::vector<std::filesystem::path> collect_dropped_paths(const std::vector<DroppedItem>& items) {
    std::vector<std::filesystem::path> paths;
    for (const DroppedItem& item : items)
        if (item.path) paths.push_back(path_from_utf8(*item.path));
    return paths;
}

UserRequests show_central_panel(PlayerApp& app, ViewState& view, PlayTime pos) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                       ImGuiWindowFlags_NoScrollWithMouse;
    ImGui::Begin("##central", nullptr, flags);
    UserRequests requests;
    show_main_panel(app, view, requests, pos);
    ImGui::End();
    return requests;
}

FrameResult update(PlayerApp& app, ViewState& view, const FrameInput& input) {
    std::optional<std::vector<std::filesystem::path>> dropped;
    // Left empty when nothing was dropped, so the engine can tell no drop from a drop of text
    // only, which gives an empty vector.
    if (input.dropped_anything) dropped = collect_dropped_paths(input.dropped);
    const EngineFrame frame = run_engine_frame(app, dropped);
    const UserRequests requests = show_central_panel(app, view, frame.position);
    // Applied only after the whole panel is drawn, so every widget this frame read the same app
    // state.
    apply_user_requests(app, requests.actions);
    return {.repaint = frame.repaint, .dialog = requests.dialog};
}

PlayerFrames::PlayerFrames(PlayerApp& app, ViewState& view, DialogRunner run_dialog)
    : app_(app), view_(view), run_dialog_(std::move(run_dialog)) {}

bool PlayerFrames::frame(const FrameInput& input) {
    FrameResult result = update(app_, view_, input);
    // Replaced every frame, so the loop has to call between_frames after each frame or a requested
    // dialog is lost.
    dialog_ = result.dialog;
    return result.repaint || dialog_.has_value();
}

void PlayerFrames::between_frames() {
    // dialog_ is cleared before the runner is called, so each request opens its dialog once.
    if (std::optional<FileDialog> dialog = std::exchange(dialog_, std::nullopt)) run_dialog_(app_, *dialog);
}

}  // namespace qib
