// The player's application state and the operations the window calls on
// it. Everything here runs on the GUI thread and draws nothing: the window
// calls these functions when it applies what the user asked and
// `run_engine_frame` once per frame; tests call them the same way. What only
// the window's look needs the window keeps itself.
#pragma once

#include <cstddef>
#include <optional>

#include "player/engine/audio_mixer.h"
#include "player/engine/eq_gains.h"
#include "player/engine/metadata_scan.h"
#include "player/engine/play_time.h"
#include "player/engine/playback.h"
#include "player/engine/playlist.h"
#include "player/engine/playlist_file_queue.h"

namespace qib {

struct PlayerApp {
    std::optional<std::size_t> selected_index{};  // highlighted row

    PlaybackStream stream;  // keeps the device open for the whole run
    SharedPlaylist playlist;
    SharedGains gains;
    Playback playback;      // the track, its sink, the clock and the loads
    MetadataScans scans;    // the scans that fill in the entries' tags
    PlaylistFileQueue playlist_files;  // playlist files read and saved off this thread

    bool shuffle = false;  // "SHF"
    bool repeat = false;   // "REP"
};

// The state at start-up around an open output `stream`: empty playlist,
// flat gains, nothing loaded.
PlayerApp new_player_app(PlaybackStream stream);

// ---- Playback control: each selects the entry whose load it starts ----

// Starts loading the playlist entry `index`, superseding earlier loads, and
// silences the current track; nothing happens for an index outside the list.
void play_track(PlayerApp& app, std::size_t index);
// Plays the loaded track from `pos` (a seek); see Playback::start.
void start_playback(PlayerApp& app, PlayTime pos);
// The next entry (random with shuffle; after the last comes the first), or
// the first when none is current.
void next_track(PlayerApp& app);
// The entry before the current one (before the first comes the last).
void previous_track(PlayerApp& app);
// Pause, resume, or reload the current entry when nothing is playing.
void toggle_play_pause(PlayerApp& app);
// Silences and drops the current track's sink; the track stays loaded.
void stop_playback(PlayerApp& app);

}  // namespace qib
