// What the player plays: the loaded track, its sink on the output device,
// the play clock and the loads in flight, owned by one object on the GUI
// thread. The window and the per-frame update drive it through a small
// interface; the audio thread only sees the sink's source.
//
// States: Idle (no sink, nothing loading), Loading (a load in flight),
// Playing (a sink, the clock running), Paused (a sink, the clock held). The
// play clock: the position is `position_` plus, while playing, the time since
// `play_start_`; every operation keeps that pair consistent.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "player/engine/audio_mixer.h"
#include "player/engine/eq_gains.h"
#include "player/engine/eq_source.h"
#include "player/engine/play_time.h"
#include "player/engine/playlist.h"
#include "player/engine/sample_releaser.h"
#include "player/engine/track_loads.h"
#include "lib/qib_format.h"

namespace qib {

// The decoded track that plays, and that the displays and seeks read.
struct LoadedTrack {
    SharedSamples samples;  // interleaved, never empty of channels or rate
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::chrono::seconds total{0};  // length in whole seconds
    QibMetadata meta;
};

// What the displays read of the playback: the loaded track (null before
// any) and whether it plays.
struct PlayingView {
    const LoadedTrack* track = nullptr;
    bool playing = false;
};

// GUI thread only. Destroying it silences the track and stops every load.
class Playback {
public:
    Playback(StreamHandle output, SharedPlaylist playlist, SharedGains gains);

    // Starts loading entry `index`, superseding every earlier load, and
    // silences the current track, which stays loaded until the new one
    // arrives. False, changing nothing, for an index outside the list.
    bool play_entry(std::size_t index);
    // Plays the loaded track from `pos` on a new sink: a seek, which also
    // resumes a paused or stopped track. Nothing happens before a track has
    // loaded or when no sink can be made; at or past the end, the old sink
    // is stopped and the clock keeps its values.
    void start(PlayTime pos);
    // Pauses a playing sink or resumes a paused one; nothing without a sink.
    void pause_or_resume();
    // Silences and drops the sink; the track stays loaded.
    void stop();
    // The entry after the current one (a random one with `shuffle`; after
    // the last comes the first, and with none current the first), started
    // with play_entry; the index it started, or nothing for an empty list.
    std::optional<std::size_t> next(bool shuffle);
    // The entry before the current one (before the first comes the last);
    // nothing for an empty list or with no current entry.
    std::optional<std::size_t> previous();

    // Once a frame: applies the latest load once it has arrived (a track
    // that has no channels or rate fails) and plays it from the start, and
    // frees the sources of dropped sinks.
    void poll();

    std::optional<std::size_t> current_index() const { return current_index_; }
    bool has_sink() const { return sink_.has_value(); }
    bool is_playing() const { return is_playing_; }
    bool is_loading() const { return is_loading_; }
    // True once the sink has handed its whole source to the device, or was
    // stopped by a seek past the end.
    bool sink_finished() const { return sink_ && sink_->finished(); }
    // The play clock.
    PlayTime position(Clock::time_point now = Clock::now()) const;
    const std::optional<LoadedTrack>& track() const { return track_; }
    const AudioSink* sink() const { return sink_ ? &*sink_ : nullptr; }
    PlayingView view() const { return {track_ ? &*track_ : nullptr, is_playing_}; }

    // Waits for every load started so far (tests).
    void wait_for_loads() { loads_.wait(); }

private:
    void drop_sink();
    void apply_load(DecodedAudio audio);

    StreamHandle output_;
    SharedPlaylist playlist_;
    SharedGains gains_;
    SampleReleaser releaser_;  // before the track, so it outlives the track's last share
    std::optional<LoadedTrack> track_;
    std::optional<AudioSink> sink_;
    std::optional<std::size_t> current_index_;
    PlayTime position_{0};                    // at the last start, seek, pause or stop
    std::optional<Clock::time_point> play_start_;  // last start or resume
    bool is_playing_ = false;
    bool is_loading_ = false;
    TrackLoads loads_;  // last, so loads stop before the rest goes
};

}  // namespace qib
