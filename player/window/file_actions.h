// Files coming into the playlist from the window: dropped on it or chosen
// in the open dialog of the transport row.
#pragma once

#include <filesystem>
#include <vector>

#include "player/engine/player_app.h"

namespace qib {

// Hands `paths` to the playlist in one call.
void add_files_to_playlist(PlayerApp& app, std::vector<std::filesystem::path> paths);

// The open dialog: several .qib files at once ("QIB" filter); the chosen
// paths go to the playlist in one call, a cancel changes nothing.
void open_files_into_playlist(PlayerApp& app);

}  // namespace qib
