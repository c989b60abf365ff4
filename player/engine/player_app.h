// The player's application state and the operations that start, stop, pause
// and move playback. Everything here runs on the GUI thread and draws
// nothing: the window calls these functions when a control is used and
// `run_engine_frame` once per frame; tests call them the same way.
//
// Playback states: Idle (no sink, nothing loading), Loading (`is_loading`),
// Playing (a sink, `is_playing`), Paused (a sink, not `is_playing`). The play
// clock: the position is `position` plus, while `is_playing`, the time since
// `play_start`; every operation keeps that pair consistent.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/audio_output.h"
#include "player/engine/channel.h"
#include "player/engine/decode_file.h"
#include "player/engine/eq_gains.h"
#include "player/engine/playlist.h"
#include "qib_format.h"

namespace qib {

// A play position or length. Seek positions and the clock are kept to the
// nanosecond.
using PlayTime = std::chrono::nanoseconds;
using Clock = std::chrono::steady_clock;

// What a loader thread sends, exactly once: the decoded file or a failure
// whose cause is not passed on.
struct LoadFailed {
    std::string text = "ERROR";
};
using LoadResult = std::variant<DecodedAudio, LoadFailed>;

inline constexpr std::size_t kLevelBars = 64;

struct PlayerApp {
    std::optional<std::size_t> current_index{};   // entry playing or being loaded
    std::optional<std::size_t> selected_index{};  // highlighted row

    PlaybackStream stream;        // keeps the device open for the whole run
    StreamHandle stream_handle;   // creates each track's sink

    ChannelHandle<LoadResult> loader_rx;
    ChannelHandle<LoadResult> loader_tx;  // same channel; a copy per loader thread
    ChannelHandle<std::size_t> info_tx;   // a copy per scan thread
    ChannelHandle<std::size_t> info_rx;   // same channel

    std::vector<float> bar_levels = std::vector<float>(kLevelBars, 0.0f);
    std::vector<float> bar_peaks = std::vector<float>(kLevelBars, 0.0f);
    std::vector<float> bar_holds = std::vector<float>(kLevelBars, 0.0f);

    std::optional<std::vector<float>> samples{};  // the loaded track, interleaved
    std::optional<QibMetadata> now_playing{};     // its tags

    PlayTime position{0};             // at the last start, seek, pause or stop
    std::chrono::seconds total{0};    // loaded track's length in whole seconds
    std::optional<Clock::time_point> play_start{};  // last start or resume
    std::optional<AudioSink> sink{};    // the current track's output

    SharedPlaylist playlist;
    SharedGains gains;

    std::uint32_t sample_rate = 44100;  // of the loaded track
    std::uint16_t channels = 2;         // of the loaded track

    bool is_playing = false;
    bool is_loading = false;
    bool seeking = false;     // the seek bar is being dragged
    bool shuffle = false;     // "SHF"
    bool repeat = false;      // "REP"
    bool scope_mode = false;  // oscilloscope instead of level bars
    bool show_eq = false;     // equaliser panel shown
};

// The state at start-up around an open output `stream`: empty playlist, new
// channels, flat gains, nothing loaded.
PlayerApp new_player_app(PlaybackStream stream);

// ---- Playback control ----

// Starts loading the playlist entry `index` on a new loader thread and
// silences the current track; nothing happens for an index outside the list.
void play_track(PlayerApp& app, std::size_t index);

// What a loader thread runs: decodes `path` and sends the result.
void loader_thread_main(std::filesystem::path path, ChannelHandle<LoadResult> loader_tx);

// Plays the loaded track from `pos` on a new sink (a seek is this call);
// nothing happens before a track has loaded, when no sink can be made or
// when `pos` lies at or past the end (the old sink is then stopped).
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

// The interleaved sample at `pos`: pos x rate x channels in 64-bit floats,
// truncated (0 for negative or NaN, the largest index beyond the range). It
// need not fall on the start of a frame.
std::uint64_t sample_index_at(PlayTime pos, std::uint32_t sample_rate, std::uint16_t channels);

// Where playback from `pos` starts in the interleaved samples: the sample at
// `pos`, lowered to the start of its frame.
std::uint64_t playback_start_index(PlayTime pos, std::uint32_t sample_rate,
                                   std::uint16_t channels);

// `pos` in seconds: whole seconds plus nanoseconds / 10^9, in 64 bits.
double play_seconds(PlayTime pos);

// The play clock: the current play position.
PlayTime play_position(const PlayerApp& app, Clock::time_point now = Clock::now());

// The seek bar's value in seconds as a play position: negative and NaN give
// 0, values beyond the range the largest position.
PlayTime seconds_to_play_time(float seconds);

// ---- Per-frame engine steps ----

// Files dropped on the window during a frame, handed to the playlist.
using AddFiles = std::function<void(PlayerApp&, std::vector<std::filesystem::path>)>;

struct EngineFrame {
    PlayTime position{0};  // what the time display and the seek bar show
    bool repaint = false;  // the toolkit should run another frame soon
};

// Everything a frame does before drawing: hands `dropped` (when files were
// dropped this frame, even if none had a path) to `add_files`, applies at
// most one finished load, drains the scan notices, runs the clock and moves
// on at the end of a track.
EngineFrame run_engine_frame(PlayerApp& app,
                             const std::optional<std::vector<std::filesystem::path>>& dropped,
                             const AddFiles& add_files);

}  // namespace qib
