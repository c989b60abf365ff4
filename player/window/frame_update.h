// What the window does every frame: takes in dropped files, runs the
// engine's steps and draws the central panel.
#pragma once

#include <filesystem>
#include <vector>

#include "player/window/gui_window.h"
#include "player/engine/engine_frame.h"
#include "player/engine/player_app.h"
#include "player/view/view_state.h"

namespace qib {

// One frame; true when another frame should follow at once (something
// plays or loads, or scan results came in).
bool update(PlayerApp& app, ViewState& view, const FrameInput& input);

// The file paths among the dropped items, in their order; items without a
// path (dragged text) are skipped.
std::vector<std::filesystem::path> collect_dropped_paths(const std::vector<DroppedItem>& items);

// The panel that covers the whole window, with its fill and a margin of 8,
// holding the main layout.
void show_central_panel(PlayerApp& app, ViewState& view, PlayTime pos);

}  // namespace qib
