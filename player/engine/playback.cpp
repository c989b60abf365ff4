// Playback control: loading on loader threads, starting a sink over a copy
// of the loaded samples, pause, stop and moving through the playlist.
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <utility>

#include "platform/page_memory.h"
#include "player/engine/background_thread.h"
#include "player/engine/eq_source.h"
#include "player/engine/player_app.h"

namespace qib {

namespace {

std::size_t playlist_size(const PlayerApp& app) {
    std::lock_guard lock(app.playlist->mutex);
    return app.playlist->tracks.size();
}

std::size_t random_index(std::size_t count) {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(generator);
}

void drop_sink(PlayerApp& app) {
    if (!app.sink) return;
    app.sink->stop();
    app.sink.reset();
}

}  // namespace

double play_seconds(PlayTime pos) {
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(pos);
    return static_cast<double>(whole.count()) + static_cast<double>((pos - whole).count()) / 1e9;
}

std::uint64_t sample_index_at(PlayTime pos, std::uint32_t sample_rate, std::uint16_t channels) {
    const double product =
        play_seconds(pos) * static_cast<double>(sample_rate) * static_cast<double>(channels);
    if (!(product > 0.0)) return 0;  // negative or NaN
    if (product >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(product);
}

std::uint64_t playback_start_index(PlayTime pos, std::uint32_t sample_rate,
                                   std::uint16_t channels) {
    std::uint64_t index = sample_index_at(pos, sample_rate, channels);
    if (channels != 0) index -= index % channels;
    return index;
}

void loader_thread_main(std::filesystem::path path, ChannelHandle<LoadResult> loader_tx) {
    DecodeFileResult result = decode_file(path);
    if (auto* audio = std::get_if<DecodedAudio>(&result)) {
        loader_tx->send(std::move(*audio));
    } else {
        loader_tx->send(LoadFailed{});
    }
}

void play_track(PlayerApp& app, std::size_t index) {
    std::filesystem::path path;
    {
        std::lock_guard lock(app.playlist->mutex);
        if (index >= app.playlist->tracks.size()) return;
        path = app.playlist->tracks[index].path;
    }
    app.current_index = index;
    app.selected_index = index;
    app.is_loading = true;
    drop_sink(app);
    app.is_playing = false;
    app.position = PlayTime{0};
    app.play_start.reset();
    start_background_thread("loader", loader_thread_main, std::move(path), app.loader_tx);
}

void start_playback(PlayerApp& app, PlayTime pos) {
    if (!app.samples) return;
    // A load without channels or rate is refused before it gets here.
    if (app.channels == 0 || app.sample_rate == 0) return;
    auto created = app.stream_handle.create_sink();
    if (!std::holds_alternative<AudioSink>(created)) return;
    AudioSink sink = std::move(std::get<AudioSink>(created));
    if (app.sink) app.sink->stop();

    const std::vector<float>& samples = *app.samples;
    const std::uint64_t start = playback_start_index(pos, app.sample_rate, app.channels);
    if (start >= samples.size()) return;  // the new sink is dropped unused

    // Up to the whole track, copied on the GUI thread at every start and
    // seek: on large pages it costs a few faults instead of one per page.
    std::vector<float> copy;
    copy.reserve(samples.size() - start);
    advise_large_pages(copy.data(), copy.capacity() * sizeof(float));
    copy.insert(copy.end(), samples.begin() + static_cast<std::ptrdiff_t>(start), samples.end());
    sink.append(std::make_unique<QibEqSource>(std::move(copy),
                                              build_eq_chains(app.sample_rate, app.channels),
                                              app.gains, app.sample_rate, app.channels));
    app.sink = std::move(sink);
    app.is_playing = true;
    app.position = pos;
    app.play_start = Clock::now();
}

void next_track(PlayerApp& app) {
    const std::size_t count = playlist_size(app);
    if (count == 0) return;
    std::size_t index = 0;
    if (app.shuffle) {
        index = random_index(count);
    } else if (app.current_index) {
        index = (*app.current_index + 1) % count;
    }
    play_track(app, index);
}

void previous_track(PlayerApp& app) {
    const std::size_t count = playlist_size(app);
    if (count == 0 || !app.current_index) return;
    const std::size_t current = *app.current_index == 0 ? count : *app.current_index;
    play_track(app, current - 1);
}

void toggle_play_pause(PlayerApp& app) {
    if (!app.sink) {
        if (app.current_index) play_track(app, *app.current_index);
        return;
    }
    const Clock::time_point now = Clock::now();
    if (app.is_playing) {
        app.sink->pause();
        app.position = play_position(app, now);
        app.is_playing = false;
        app.play_start.reset();
    } else {
        app.sink->resume();
        app.is_playing = true;
        app.play_start = now;
    }
}

void stop_playback(PlayerApp& app) {
    if (!app.sink) return;
    drop_sink(app);
    app.is_playing = false;
    app.position = PlayTime{0};
    app.play_start.reset();
}

PlayTime play_position(const PlayerApp& app, Clock::time_point now) {
    PlayTime pos = app.position;
    if (app.is_playing && app.play_start) {
        pos += std::chrono::duration_cast<PlayTime>(now - *app.play_start);
    }
    return pos;
}

PlayTime seconds_to_play_time(float seconds) {
    if (!(seconds > 0.0f)) return PlayTime{0};
    const double nanoseconds = static_cast<double>(seconds) * 1e9;
    if (nanoseconds >= 9.2e18) return PlayTime::max();
    return PlayTime{static_cast<PlayTime::rep>(nanoseconds)};
}

}  // namespace qib
