// The per-frame steps that come before drawing.
#include <utility>

#include "player/engine/player_app.h"

namespace qib {

namespace {

// Stores a finished load and plays it from the start. A track that cannot be
// timed or positioned (no channels, rate 0) counts as a failed load.
void apply_load(PlayerApp& app, DecodedAudio audio) {
    if (audio.channels == 0 || audio.sample_rate == 0) return;
    app.sample_rate = audio.sample_rate;
    app.channels = audio.channels;
    app.total = std::chrono::seconds(audio.samples.size() / audio.channels / audio.sample_rate);
    app.now_playing = std::move(audio.meta);
    app.samples = std::move(audio.samples);
    start_playback(app, PlayTime{0});
}

// The sink has handed its whole source to the device (or was stopped by a
// seek past the end): the track is over. With repeat off the list ends after
// its last entry; shuffle always draws another.
void advance_at_end(PlayerApp& app) {
    std::size_t count = 0;
    {
        std::lock_guard lock(app.playlist->mutex);
        count = app.playlist->tracks.size();
    }
    const bool last = app.current_index && *app.current_index + 1 >= count;
    if (!app.repeat && !app.shuffle && last) {
        stop_playback(app);
        return;
    }
    next_track(app);
}

}  // namespace

EngineFrame run_engine_frame(PlayerApp& app,
                             const std::optional<std::vector<std::filesystem::path>>& dropped,
                             const AddFiles& add_files) {
    EngineFrame frame;
    if (dropped && add_files) add_files(app, *dropped);

    if (std::optional<LoadResult> message = app.loader_rx->try_receive()) {
        app.is_loading = false;
        if (auto* audio = std::get_if<DecodedAudio>(&*message)) apply_load(app, std::move(*audio));
    }

    while (app.info_rx->try_receive()) frame.repaint = true;

    // Sources of dropped sinks are freed here, off the audio thread.
    app.stream_handle.free_released();

    frame.position = play_position(app);
    if (app.is_playing || app.is_loading) frame.repaint = true;
    if (app.is_playing && app.sink && app.sink->finished()) advance_at_end(app);
    return frame;
}

}  // namespace qib
