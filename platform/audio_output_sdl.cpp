// SDL2 back end of the audio output: SDL's audio subsystem alone, its
// default output device, a float stream that SDL converts for the device.
// SDL is opened at run time, by the first AudioOutput.
#include "platform/audio_output.h"

#include <SDL.h>

#include "platform/sdl_audio_library.h"

namespace qib {

namespace {

// Called only once the library has loaded.
const SdlAudioFunctions& sdl_functions() { return *sdl_audio_library(); }

Unexpected<Error> unavailable(std::string detail) { return fail(ErrorKind::audio_unavailable, std::move(detail)); }

Unexpected<Error> sdl_error(const std::string& what) { return unavailable(what + ": " + sdl_functions().GetError()); }

// SDL's own default buffer, the power of two at or above 46 ms of frames,
// wraps its 16-bit size to 0 from about 713 kHz on, and a device with no
// buffer never asks for a sample. The same choice, kept within 16 bits.
Uint16 buffer_frames(std::uint32_t rate) {
    const std::uint32_t wanted = rate / 1000 * 46;
    std::uint32_t frames = 1;
    while (frames < wanted && frames < 32768) frames *= 2;
    return static_cast<Uint16>(frames);
}

Result<void> float_spec(const AudioFormat& format, SDL_AudioSpec& spec) {
    if (format.channels > UINT8_MAX) {
        return unavailable("audio output supports at most 255 channels, not " + std::to_string(format.channels));
    }
    spec = SDL_AudioSpec{};
    spec.freq = static_cast<int>(format.sample_rate);
    spec.format = AUDIO_F32SYS;
    spec.channels = static_cast<Uint8>(format.channels);
    spec.samples = buffer_frames(format.sample_rate);
    return {};
}

AudioFormat format_of(const SDL_AudioSpec& spec) {
    return {spec.freq > 0 ? static_cast<std::uint32_t>(spec.freq) : 0u, spec.channels};
}

Result<AudioFormat> usable(const AudioFormat& format, const char* source) {
    if (format.sample_rate == 0 || format.channels == 0) {
        return unavailable(std::string("the default audio output reported no usable configuration (") + source + ")");
    }
    return format;
}

void sdl_fill(void* userdata, Uint8* stream, int len) {
    const auto& callbacks = *static_cast<const AudioOutputCallbacks*>(userdata);
    const auto count = static_cast<std::size_t>(len) / sizeof(float);
    callbacks.fill(callbacks.context, std::span<float>(reinterpret_cast<float*>(stream), count));
}

}  // namespace

AudioOutput::AudioOutput() {
    if (const Result<SdlAudioFunctions>& library = sdl_audio_library(); !library) {
        init_error_ = Error{ErrorKind::audio_unavailable, "no audio output available: " + library.error().detail};
        return;
    }
    // Ctrl+C belongs to the program, not to SDL's event queue.
    sdl_functions().SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (sdl_functions().InitSubSystem(SDL_INIT_AUDIO) != 0) {
        init_error_ = std::move(sdl_error("no audio output available")).error();
    }
}

AudioOutput::~AudioOutput() {
    close_stream();
    if (!init_error_) sdl_functions().QuitSubSystem(SDL_INIT_AUDIO);
}

Result<AudioFormat> AudioOutput::default_output_format(const AudioFormat& wanted) {
    if (init_error_) return fail(*init_error_);
    SDL_AudioSpec spec{};
    char* name = nullptr;
    if (sdl_functions().GetDefaultAudioInfo(&name, &spec, 0) == 0) {
        sdl_functions().free(name);
        return usable(format_of(spec), "default device information");
    }
    // The driver cannot name its default: open the device once, accept
    // whatever it offers, and take that as its configuration.
    SDL_AudioSpec desired{};
    if (Result<void> usable_spec = float_spec(wanted, desired); !usable_spec) {
        return fail(std::move(usable_spec).error());
    }
    SDL_AudioSpec obtained{};
    const SDL_AudioDeviceID probe =
        sdl_functions().OpenAudioDevice(nullptr, 0, &desired, &obtained, SDL_AUDIO_ALLOW_ANY_CHANGE);
    if (probe == 0) return sdl_error("cannot open the default audio output device");
    sdl_functions().CloseAudioDevice(probe);
    return usable(format_of(obtained), "opened device");
}

Result<void> AudioOutput::open_stream(const AudioFormat& format, const AudioOutputCallbacks& callbacks) {
    if (init_error_) return fail(*init_error_);
    close_stream();
    callbacks_ = callbacks;
    SDL_AudioSpec desired{};
    if (Result<void> spec = float_spec(format, desired); !spec) return spec;
    desired.callback = sdl_fill;
    desired.userdata = &callbacks_;
    // No changes allowed: SDL converts to whatever the device really runs.
    device_ = sdl_functions().OpenAudioDevice(nullptr, 0, &desired, nullptr, 0);
    if (device_ == 0) return sdl_error("cannot open an audio output stream");
    return {};
}

Result<void> AudioOutput::start_stream() {
    if (device_ == 0) return unavailable("cannot start an audio output stream that is not open");
    // SDL reports nothing here; a device that fails later only stops calling.
    sdl_functions().PauseAudioDevice(device_, 0);
    return {};
}

void AudioOutput::close_stream() {
    if (device_ == 0) return;
    sdl_functions().CloseAudioDevice(device_);
    device_ = 0;
}

}  // namespace qib
