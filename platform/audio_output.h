// The default audio output device, as a stream of interleaved 32-bit floats
// pulled through a callback. One back end per platform library; callers
// never see the library itself.
//
// Nothing here ends the process: every failure comes back as an Error of
// kind audio_unavailable for the caller to report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "base/result.h"

namespace qib {

struct AudioFormat {
    std::uint32_t sample_rate = 0;  // Hz
    std::uint16_t channels = 0;

    bool operator==(const AudioFormat&) const = default;
};

// Called on the device's own thread. `fill` must write every slot of `out`
// (interleaved, the stream's channel count wide); it runs on the real-time
// path, so it must not allocate, print or wait for anything longer than a
// short copy. `error` receives stream errors where the platform reports them
// (SDL reports none). `context` is handed back unchanged.
struct AudioOutputCallbacks {
    void (*fill)(void* context, std::span<float> out) = nullptr;
    void (*error)(void* context, const Error& error) = nullptr;
    void* context = nullptr;
};

// One session with the platform's audio system and at most one stream on its
// default output device. Not thread-safe: use it from one thread. A failure
// to start the audio system is kept and returned by the first call that
// needs it.
class AudioOutput {
public:
    // Starts the audio system.
    AudioOutput();
    // Closes the stream if one is open and shuts the audio system down.
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // The default output device's own sample rate and channel count. Where
    // the driver cannot tell, the device is opened once asking for `wanted`
    // while allowing any change, and what it gives is the answer. An error
    // when there is no output or it reports no usable configuration.
    Result<AudioFormat> default_output_format(const AudioFormat& wanted);

    // Opens a stream of `format` on the default device. The stream is idle
    // until start_stream(); the platform converts channels (and anything else
    // the device needs) behind it, so `format` is exactly what `fill` sees.
    // The callbacks' context must stay valid until close_stream() returns.
    Result<void> open_stream(const AudioFormat& format, const AudioOutputCallbacks& callbacks);
    Result<void> start_stream();
    // Stops output at once (samples queued in the device may be cut off).
    // After it returns no callback runs any more. Harmless without a stream.
    void close_stream();

private:
    std::optional<Error> init_error_;
    std::uint32_t device_ = 0;
    AudioOutputCallbacks callbacks_;
};

}  // namespace qib
