// The three areas that the main layout leaves to panels of their own: each
// is drawn into the current ImGui layout at the cursor, inside its frame,
// and records what the user asks in `requests`.
#pragma once

#include "player/engine/player_app.h"
#include "player/view/view_state.h"
#include "player/window/user_requests.h"

namespace qib {

// The playlist frame's content: the header, a separator and the scrolling
// rows, filling the space left in the frame (playlist_panel.cpp).
void show_playlist_panel(PlayerApp& app, UserRequests& requests);

// The equaliser frame's content, drawn while `show_eq` is set (eq_panel.cpp).
void show_eq_panel(PlayerApp& app, UserRequests& requests);

// The strip under the track line: level bars or the oscilloscope, the full
// available width and 60 high; a click on it flips `scope_mode`
// (visualizer_strip.cpp).
void show_visualizer_strip(PlayerApp& app, ViewState& view, PlayTime pos);

}  // namespace qib
