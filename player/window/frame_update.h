// What the window does every frame: takes in dropped files, runs the
// engine's steps, draws the central panel and applies what the user asked
// in it; a file dialog asked for runs once the frame has been rendered.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "player/engine/engine_frame.h"
#include "player/engine/player_app.h"
#include "player/view/view_state.h"
#include "player/window/gui_window.h"
#include "player/window/user_requests.h"

namespace qib {

// What a frame leaves to the loop.
struct FrameResult {
    bool repaint = false;               // another frame should follow at once
    std::optional<FileDialog> dialog;  // to run before the next frame
};

// One frame, between ImGui's NewFrame and Render: the engine's steps, the
// panel, then the requests the widgets recorded, in order. `repaint` when
// something plays or loads, or scan results came in.
FrameResult update(PlayerApp& app, ViewState& view, const FrameInput& input);

// The player's frames as the window's loop runs them: `frame` inside
// ImGui's frame, `between_frames` after it was rendered, which runs the file
// dialog the frame asked for (`run_dialog`, the native dialogs by default).
class PlayerFrames {
public:
    using DialogRunner = std::function<void(PlayerApp&, FileDialog)>;
    PlayerFrames(PlayerApp& app, ViewState& view, DialogRunner run_dialog);

    // True when another frame should follow at once, a dialog waiting
    // included: the frame after it shows what the dialog did.
    bool frame(const FrameInput& input);
    void between_frames();

private:
    PlayerApp& app_;
    ViewState& view_;
    DialogRunner run_dialog_;
    std::optional<FileDialog> dialog_;
};

// The file paths among the dropped items, in their order; items without a
// path (dragged text) are skipped.
std::vector<std::filesystem::path> collect_dropped_paths(const std::vector<DroppedItem>& items);

// The panel that covers the whole window, with its fill and a margin of 8,
// holding the main layout; returns what the user asked in it.
UserRequests show_central_panel(PlayerApp& app, ViewState& view, PlayTime pos);

}  // namespace qib
