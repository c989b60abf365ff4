/*
 * Feeds the playback stream from a shared PlaybackBuffer. The fill callback copies the samples at
 * the current position into the device's span, pads the rest with silence and advances the
 * position. playback_callbacks hands AudioOutput the buffer as an untyped context pointer, which
 * the fill lambda casts back.
 */
#include "codec/play_output.h"

#include <algorithm>

namespace qib {

void play_output_callback(PlaybackBuffer& buffer, std::span<float> out) {
    MutexLock samples_lock(buffer.samples_mutex);
    // Taken after samples_mutex, the order PlaybackBuffer's lock rule requires.
    MutexLock position_lock(buffer.position_mutex);
    const std::uint64_t length = buffer.samples.size();
    // Clamping position to length keeps available at zero instead of wrapping; e.g. 1000 samples,
    // position 900 and a 256-float span copy 100 and zero 156.
    const std::uint64_t available = length - std::min(buffer.position, length);
    const std::size_t copied = static_cast<std::size_t>(std::min<std::uint64_t>(available, out.size()));
    const auto from = buffer.samples.begin() + static_cast<std::ptrdiff_t>(buffer.position);
    std::copy(from, from + static_cast<std::ptrdiff_t>(copied), out.begin());
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(copied), out.end(), 0.0f);
    buffer.position += copied;
}

void stream_error_callback(const Error&) {}

AudioOutputCallbacks playback_callbacks(PlaybackBuffer& buffer) {
    AudioOutputCallbacks callbacks;
    callbacks.fill = [](void* context, std::span<float> out) {
        play_output_callback(*static_cast<PlaybackBuffer*>(context), out);
    };
    callbacks.error = [](void*, const Error& error) { stream_error_callback(error); };
    callbacks.context = &buffer;
    return callbacks;
}

}  // namespace qib
