/*
 * Builds the player's state around an open output stream and turns the window's playback commands
 * into calls on `Playback`. One playlist and one set of gains are made here and shared by the
 * playback, the tag scans and the playlist file queue. A command moves `selected_index` only when
 * `Playback` reports that it picked an entry.
 */
#include "player/engine/player_app.h"

#include <memory>
#include <utility>

namespace qib {

PlayerApp new_player_app(PlaybackStream stream) {
    auto playlist = std::make_shared<Playlist>();
    auto gains = std::make_shared<EqGains>();
    // The handle is taken before `stream` is moved into the result below.
    StreamHandle output = stream.handle();
    return PlayerApp{
        .stream = std::move(stream),
        .playlist = playlist,
        .gains = gains,
        .playback = Playback(std::move(output), playlist, gains),
        .scans = MetadataScans(playlist),
        .playlist_files = PlaylistFileQueue(playlist),
    };
}

void play_track(PlayerApp& app, std::size_t index) {
    if (app.playback.play_entry(index)) app.selected_index = index;
}

void start_playback(PlayerApp& app, PlayTime pos) { app.playback.start(pos); }

void next_track(PlayerApp& app) {
    // `next` yields the chosen index, or nothing when it chose none, and the selection follows it
    // only in the first case.
    if (auto index = app.playback.next(app.shuffle)) app.selected_index = index;
}

void previous_track(PlayerApp& app) {
    if (auto index = app.playback.previous()) app.selected_index = index;
}

void toggle_play_pause(PlayerApp& app) {
    // With a sink the track is paused or resumed; without one, the current entry is reloaded
    // through `play_track` so the selection follows it.
    if (app.playback.has_sink()) {
        app.playback.pause_or_resume();
    } else if (auto current = app.playback.current_index()) {
        play_track(app, *current);
    }
}

void stop_playback(PlayerApp& app) { app.playback.stop(); }

}  // namespace qib
