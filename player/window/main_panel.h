// The content of the player's window: title, now playing, equaliser, seek
// bar, transport row and playlist, drawn anew every frame from PlayerApp and
// the window's ViewState. What the user asks of the engine is recorded in
// UserRequests, to be applied after the widgets; the window's own state
// (the seek drag, the visualiser's mode, the equaliser shown) changes at once.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "player/engine/player_app.h"
#include "lib/qib_format.h"
#include "player/view/view_state.h"
#include "player/window/user_requests.h"

namespace qib {

// The whole layout at the cursor of the current ImGui window.
void show_main_panel(PlayerApp& app, ViewState& view, UserRequests& requests, PlayTime pos);

void show_title_row();
void show_now_playing_frame(PlayerApp& app, ViewState& view, PlayTime pos);
// The track line row above the visualiser strip, 4 of space, the strip.
void show_visualizer_panel(PlayerApp& app, ViewState& view, PlayTime pos);
// `now_playing`: the loaded track's tags, or null before any track loaded.
void show_track_line(const QibMetadata* now_playing, bool& scope_mode, bool& show_eq, PlayTime pos);
void show_seek_bar(PlayerApp& app, ViewState& view, UserRequests& requests, PlayTime pos);
void show_transport_row(PlayerApp& app, UserRequests& requests);

// "No track loaded", or "{artist} - {title}" with "Unknown" for an absent tag.
std::string track_line_text(const QibMetadata* now_playing);
// The same text in parts that run on from one another, viewing the tags.
std::array<std::string_view, 3> track_line_parts(const QibMetadata* now_playing);
// "{:02}:{:02}" of the whole minutes and seconds of `pos`; minutes unlimited.
std::string time_text(PlayTime pos);
// Seconds as the seek bar counts them: whole seconds and nanoseconds each
// converted to 32-bit float, then added.
float seek_seconds(PlayTime pos);

}  // namespace qib
