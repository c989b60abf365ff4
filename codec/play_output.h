// What the playback stream and the status loop share while `qib_codec play`
// runs, and the stream callbacks that hand the samples to the device.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/audio_output.h"
#include "base/thread_annotations.h"

namespace qib {

// The samples to play and the index of the next one to hand out.
// Thread-safety: `samples` and `position` each have their own mutex. Whoever
// needs both takes `samples_mutex` first; nobody waits for `samples_mutex`
// while holding `position_mutex`. `samples` does not change size while a
// stream plays it; only play_output_callback advances `position`, and never
// past samples.size().
struct PlaybackBuffer {
    Mutex samples_mutex;
    std::vector<float> samples GUARDED_BY(samples_mutex);
    Mutex position_mutex ACQUIRED_AFTER(samples_mutex);
    std::uint64_t position GUARDED_BY(position_mutex) = 0;
};

// The stream's data callback: copies the next samples into `out` in order
// and fills the rest with silence once the buffer is used up. Runs on the
// audio device's thread; holds both locks for the copy only.
void play_output_callback(PlaybackBuffer& buffer, std::span<float> out);

// The stream's error callback: playback neither stops nor reports anything.
void stream_error_callback(const Error& error);

// The two callbacks wired for AudioOutput; `buffer` must outlive the stream.
AudioOutputCallbacks playback_callbacks(PlaybackBuffer& buffer);

}  // namespace qib
