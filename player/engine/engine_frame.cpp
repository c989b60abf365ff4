#include "player/engine/engine_frame.h"

#include <utility>

#include "player/engine/playlist_files.h"

namespace qib {

namespace {

// The sink has handed its whole source to the device (or was stopped by a
// seek past the end): the track is over. With repeat off the list ends after
// its last entry; shuffle always draws another.
void advance_at_end(PlayerApp& app) {
    const std::optional<std::size_t> current = app.playback.current_index();
    const bool last = current && *current + 1 >= app.playlist->size();
    if (!app.repeat && !app.shuffle && last) {
        stop_playback(app);
        return;
    }
    next_track(app);
}

}  // namespace

EngineFrame run_engine_frame(PlayerApp& app,
                             const std::optional<std::vector<std::filesystem::path>>& dropped) {
    EngineFrame frame;
    if (dropped) add_files(app, *dropped);
    if (apply_playlist_reads(app)) frame.repaint = true;
    app.playback.poll();
    if (app.scans.take_notices() > 0) frame.repaint = true;

    frame.position = app.playback.position();
    if (app.playback.is_playing() || app.playback.is_loading()) frame.repaint = true;
    if (app.playback.is_playing() && app.playback.sink_finished()) advance_at_end(app);
    return frame;
}

}  // namespace qib
