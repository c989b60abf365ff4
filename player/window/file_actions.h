// The window's file dialogs: each lets the user choose, then hands the
// chosen paths to the engine. A cancelled dialog changes nothing. They are
// modal: the window runs them between frames, never inside ImGui's frame.
#pragma once

#include "player/engine/player_app.h"
#include "player/window/user_requests.h"

namespace qib {

// The open button: several .qib files at once ("QIB" filter), added to the
// playlist in one call.
void open_files_into_playlist(PlayerApp& app);

// "Load Playlist": one M3U or M3U8 file, read in place of the list.
void open_playlist(PlayerApp& app);

// "Save M3U": a name for an M3U8 file the list is written to.
void save_playlist(PlayerApp& app);

// The one of the three that `dialog` names.
void run_file_dialog(PlayerApp& app, FileDialog dialog);

}  // namespace qib
