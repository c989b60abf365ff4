// What every frame does before drawing.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "player/engine/play_time.h"
#include "player/engine/player_app.h"

namespace qib {

struct EngineFrame {
    PlayTime position{0};  // what the time display and the seek bar show
    bool repaint = false;  // the toolkit should run another frame soon
};

// Hands `dropped` (when files were dropped this frame, even if none had a
// path) to the playlist, takes in the playlist files read meanwhile, applies
// the latest load once it has arrived, takes the scans' notices, runs the
// clock and moves on at the end of a track.
EngineFrame run_engine_frame(PlayerApp& app,
                             const std::optional<std::vector<std::filesystem::path>>& dropped);

}  // namespace qib
