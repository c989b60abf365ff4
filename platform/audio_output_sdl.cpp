// SDL2 back end of the audio output: SDL's audio subsystem alone, its
// default output device, a float stream that SDL converts for the device.
#include "platform/audio_output.h"

#include <SDL.h>

#include "abnormal_end.h"

namespace qib {

namespace {

[[noreturn]] void audio_failed(const std::string& what) {
    abnormal_end(what + ": " + SDL_GetError());
}

SDL_AudioSpec float_spec(const AudioFormat& format) {
    if (format.channels > UINT8_MAX) {
        abnormal_end("audio output supports at most 255 channels, not " +
                     std::to_string(format.channels));
    }
    SDL_AudioSpec spec{};
    spec.freq = static_cast<int>(format.sample_rate);
    spec.format = AUDIO_F32SYS;
    spec.channels = static_cast<Uint8>(format.channels);
    spec.samples = 0;  // SDL's default buffer size for the rate
    return spec;
}

AudioFormat format_of(const SDL_AudioSpec& spec) {
    return {spec.freq > 0 ? static_cast<std::uint32_t>(spec.freq) : 0u, spec.channels};
}

void check_usable(const AudioFormat& format, const char* source) {
    if (format.sample_rate == 0 || format.channels == 0) {
        abnormal_end(std::string("the default audio output reported no usable configuration (") +
                     source + ")");
    }
}

void sdl_fill(void* userdata, Uint8* stream, int len) {
    const auto& callbacks = *static_cast<const AudioOutputCallbacks*>(userdata);
    const auto count = static_cast<std::size_t>(len) / sizeof(float);
    callbacks.fill(callbacks.context, std::span<float>(reinterpret_cast<float*>(stream), count));
}

}  // namespace

AudioOutput::AudioOutput() {
    // Ctrl+C belongs to the program, not to SDL's event queue.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) audio_failed("no audio output available");
}

AudioOutput::~AudioOutput() {
    close_stream();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

AudioFormat AudioOutput::default_output_format(const AudioFormat& wanted) {
    SDL_AudioSpec spec{};
    char* name = nullptr;
    if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0) {
        SDL_free(name);
        AudioFormat format = format_of(spec);
        check_usable(format, "default device information");
        return format;
    }
    // The driver cannot name its default: open the device once, accept
    // whatever it offers, and take that as its configuration.
    const SDL_AudioSpec desired = float_spec(wanted);
    SDL_AudioSpec obtained{};
    const SDL_AudioDeviceID probe =
        SDL_OpenAudioDevice(nullptr, 0, &desired, &obtained, SDL_AUDIO_ALLOW_ANY_CHANGE);
    if (probe == 0) audio_failed("cannot open the default audio output device");
    SDL_CloseAudioDevice(probe);
    AudioFormat format = format_of(obtained);
    check_usable(format, "opened device");
    return format;
}

void AudioOutput::open_stream(const AudioFormat& format, const AudioOutputCallbacks& callbacks) {
    close_stream();
    callbacks_ = callbacks;
    SDL_AudioSpec desired = float_spec(format);
    desired.callback = sdl_fill;
    desired.userdata = &callbacks_;
    // No changes allowed: SDL converts to whatever the device really runs.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &desired, nullptr, 0);
    if (device_ == 0) audio_failed("cannot open an audio output stream");
}

void AudioOutput::start_stream() {
    if (device_ == 0) abnormal_end("cannot start an audio output stream that is not open");
    // SDL reports nothing here; a device that fails later only stops calling.
    SDL_PauseAudioDevice(device_, 0);
}

void AudioOutput::close_stream() {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
}

}  // namespace qib
