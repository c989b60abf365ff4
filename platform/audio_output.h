// The default audio output device, as a stream of interleaved 32-bit floats
// pulled through a callback. One back end per platform library; callers never
// see the library itself.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qib {

struct AudioFormat {
    std::uint32_t sample_rate = 0;  // Hz
    std::uint16_t channels = 0;
};

struct AudioStreamError {
    std::string description;
};

// Called on the device's own thread. `fill` must write every slot of `out`
// (interleaved, the stream's channel count wide); it runs on the real-time
// path, so it must not allocate, print or wait for anything longer than a
// short copy. `error` receives stream errors where the platform reports them
// (SDL reports none). `context` is handed back unchanged.
struct AudioOutputCallbacks {
    void (*fill)(void* context, std::span<float> out) = nullptr;
    void (*error)(void* context, const AudioStreamError& error) = nullptr;
    void* context = nullptr;
};

// One session with the platform's audio system and at most one stream on its
// default output device. Not thread-safe: use it from one thread. Every
// failure ends the process abnormally (no device, no configuration, a stream
// that cannot be opened or started) with the library's own reason.
class AudioOutput {
public:
    // Starts the audio system; ends abnormally when it has no output.
    AudioOutput();
    // Closes the stream if one is open and shuts the audio system down.
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // The default output device's own sample rate and channel count. Where
    // the driver cannot tell, the device is opened once asking for `wanted`
    // while allowing any change, and what it gives is the answer.
    AudioFormat default_output_format(const AudioFormat& wanted);

    // Opens a stream of `format` on the default device. The stream is idle
    // until start_stream(); the platform converts channels (and anything else
    // the device needs) behind it, so `format` is exactly what `fill` sees.
    // The callbacks' context must stay valid until close_stream() returns.
    void open_stream(const AudioFormat& format, const AudioOutputCallbacks& callbacks);
    void start_stream();
    // Stops output at once (samples queued in the device may be cut off).
    // After it returns no callback runs any more. Harmless without a stream.
    void close_stream();

private:
    std::uint32_t device_ = 0;
    AudioOutputCallbacks callbacks_;
};

}  // namespace qib
