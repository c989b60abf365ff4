// The player's playback stream: the default audio output device opened once,
// mixing any number of sinks, each playing one sample source converted to
// the device's rate and channel count. The audio thread takes no lock,
// allocates nothing and frees nothing: the owner's thread fills a sink's
// slot and publishes it; the audio thread plays it and, once the sink is
// dropped, hands it back for the owner to free.
//
// Nothing here ends the process: every failure comes back as an Error
// (audio_unavailable).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/audio_output.h"

namespace qib {

// Interleaved float frames pulled by a sink on the audio thread. The sink
// owns its source; every call comes from one thread at a time.
class SampleSource {
public:
    virtual ~SampleSource() = default;
    virtual std::uint16_t channels() const = 0;
    virtual std::uint32_t sample_rate() const = 0;
    // Writes the next samples into `out` (a whole number of frames long) and
    // returns how many it wrote: fewer than out.size() only at the end of the
    // source, after which every call returns 0. Runs on the audio thread:
    // must not allocate, free, print or wait.
    virtual std::size_t read(std::span<float> out) = 0;
};

struct SinkSlots;  // the sinks a stream mixes; shared with its handles and sinks

// One sink: a source appended to it plays at once, converted from the
// source's rate and channel count to the device's. Pause, resume and stop
// only set flags that the audio thread reads at least every 5 ms of audio;
// they return at once. While paused the sink outputs silence without pulling
// its source. Dropping the sink silences it; its source is freed on the
// owner's thread once the audio thread has let go of it. Use a sink from one
// thread (the one that created it).
class AudioSink {
public:
    AudioSink(AudioSink&& other) noexcept;
    AudioSink& operator=(AudioSink&& other) noexcept;
    ~AudioSink();

    // Starts playing `source`, replacing nothing: call it once. A source of
    // 0 channels or rate 0 plays nothing and the sink counts as finished.
    void append(std::unique_ptr<SampleSource> source);
    void pause();
    void resume();
    // Ends output of the source for good.
    void stop();
    bool is_paused() const;
    // True once everything the source gave has been handed to the device,
    // or the sink was stopped.
    bool finished() const;

private:
    friend class StreamHandle;
    AudioSink(std::shared_ptr<SinkSlots> slots, std::size_t index);
    void release();

    std::shared_ptr<SinkSlots> slots_;
    std::size_t index_ = 0;
};

// Creates sinks on an open playback stream. Cheap to copy; once the stream
// has closed, creating a sink fails.
class StreamHandle {
public:
    StreamHandle() = default;
    // A handle on `slots`: a stream's own, or a table a test mixes by hand.
    explicit StreamHandle(std::shared_ptr<SinkSlots> slots);

    // A new, empty, unpaused sink; an error when the stream has closed or
    // too many sinks are still live.
    Result<AudioSink> create_sink() const;
    // Frees the sources of dropped sinks that the audio thread has let go
    // of. create_sink does it too; calling it once a frame frees a finished
    // track's memory without waiting for the next one.
    void free_released() const;

private:
    std::shared_ptr<SinkSlots> slots_;
};

// The default output device opened in its default configuration for as long
// as this object lives, mixing every live sink. Closing it (destruction)
// stops all sound at once.
class PlaybackStream {
public:
    PlaybackStream(PlaybackStream&&) noexcept;
    PlaybackStream& operator=(PlaybackStream&&) noexcept;
    ~PlaybackStream();

    StreamHandle handle() const;
    // The device's rate and channel count, which every sink converts to.
    AudioFormat format() const;

private:
    friend Result<PlaybackStream> open_playback_stream();
    struct Device;
    explicit PlaybackStream(std::unique_ptr<Device> device);
    std::unique_ptr<Device> device_;
};

// Opens the default output device at its default rate and channel count and
// starts it; an error when there is no device or it cannot be opened.
Result<PlaybackStream> open_playback_stream();

}  // namespace qib
