/*
 * Drives one track's playback: play_entry starts a load, poll hands its result to apply_load,
 * which shares the samples and calls start, and start builds a fresh sink with an equalising
 * source from the frame at the requested position. Pause, stop and seeks keep position_ and
 * play_start_ in step, so position adds the running time only while playing. next and previous
 * pick indices by wrapping around the list, or at random.
 */
#include "player/engine/playback.h"

#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace qib {

namespace {

// count - 1 would wrap for 0; next only calls this with a non-empty list.
std::size_t random_index(std::size_t count) {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    return std::uniform_int_distribution<std::size_t>(0, count - 1)(generator);
}

}  // namespace

Playback::Playback(StreamHandle output, SharedPlaylist playlist, SharedGains gains)
    : output_(std::move(output)), playlist_(std::move(playlist)), gains_(std::move(gains)) {}

void Playback::drop_sink() {
    if (!sink_) return;
    sink_->stop();
    sink_.reset();
}

bool Playback::play_entry(std::size_t index) {
    std::optional<std::filesystem::path> path = playlist_->path_at(index);
    if (!path) return false;
    current_index_ = index;
    is_loading_ = true;
    // Silenced before the load starts; track_ stays loaded, so seeks still act on it until poll
    // applies the new track.
    drop_sink();
    is_playing_ = false;
    position_ = PlayTime{0};
    play_start_.reset();
    loads_.start(std::move(*path));
    return true;
}

void Playback::start(PlayTime pos) {
    if (!track_) return;
    Result<AudioSink> created = output_.create_sink();
    if (!created) return;
    AudioSink sink = std::move(*created);
    // The old sink is stopped only once a new one exists, so a failed creation leaves current
    // playback running; past the end it stays stopped while the clock keeps its values.
    if (sink_) sink_->stop();

    const std::uint64_t first = playback_start_index(pos, track_->sample_rate, track_->channels);
    if (first >= track_->samples->size()) return;  // the new sink is dropped unused

    // The source reads the loaded samples where they lie: nothing is copied.
    sink.append(std::make_unique<QibEqSource>(track_->samples, static_cast<std::size_t>(first),
                                              build_eq_chains(track_->sample_rate, track_->channels),
                                              gains_, track_->sample_rate, track_->channels));
    sink_ = std::move(sink);
    is_playing_ = true;
    position_ = pos;
    play_start_ = Clock::now();
}

void Playback::pause_or_resume() {
    if (!sink_) return;
    const Clock::time_point now = Clock::now();
    if (is_playing_) {
        sink_->pause();
        // Folds the elapsed time into position_ before the clock stops.
        position_ = position(now);
        is_playing_ = false;
        play_start_.reset();
    } else {
        sink_->resume();
        is_playing_ = true;
        play_start_ = now;
    }
}

void Playback::stop() {
    if (!sink_) return;
    drop_sink();
    is_playing_ = false;
    position_ = PlayTime{0};
    play_start_.reset();
}

std::optional<std::size_t> Playback::next(bool shuffle) {
    const std::size_t count = playlist_->size();
    if (count == 0) return std::nullopt;
    std::size_t index = 0;
    if (shuffle) {
        index = random_index(count);
    } else if (current_index_) {
        // With 5 entries and entry 4 current, this wraps to 0.
        index = (*current_index_ + 1) % count;
    }
    if (!play_entry(index)) return std::nullopt;
    return index;
}

std::optional<std::size_t> Playback::previous() {
    const std::size_t count = playlist_->size();
    if (count == 0 || !current_index_) return std::nullopt;
    // From entry 0 of 5 this gives 4.
    const std::size_t index = (*current_index_ == 0 ? count : *current_index_) - 1;
    if (!play_entry(index)) return std::nullopt;
    return index;
}

void Playback::apply_load(DecodedAudio audio) {
    // A track that cannot be timed or positioned counts as a failed load.
    if (audio.channels == 0 || audio.sample_rate == 0) return;
    // Whole frames only; total truncates to whole seconds, so 132300 frames at 44100 Hz give 3 s.
    const std::size_t frames = audio.samples.size() / audio.channels;
    track_ = LoadedTrack{
        .samples = releaser_.share(std::move(audio.samples)),
        .sample_rate = audio.sample_rate,
        .channels = audio.channels,
        .total = std::chrono::seconds(frames / audio.sample_rate),
        .meta = std::move(audio.meta),
    };
    start(PlayTime{0});
}

void Playback::poll() {
    if (std::optional<LoadResult> result = loads_.take_result(releaser_)) {
        is_loading_ = false;
        if (*result) apply_load(std::move(**result));
    }
    // Sources of dropped sinks are freed here, off the audio thread.
    output_.free_released();
}

PlayTime Playback::position(Clock::time_point now) const {
    PlayTime pos = position_;
    // While paused, play_start_ is reset and is_playing_ false, so the held position_ is returned.
    if (is_playing_ && play_start_) pos += std::chrono::duration_cast<PlayTime>(now - *play_start_);
    return pos;
}

}  // namespace qib
