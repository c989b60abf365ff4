// SDL2 back end of the audio converter: an SDL_AudioStream, through SDL
// opened at run time.
#include "platform/audio_converter.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/sdl_audio_library.h"

namespace qib {

namespace {

// Called only once the library has loaded.
const SdlAudioFunctions& sdl() { return *sdl_audio_library(); }

SDL_AudioStream* as_stream(void* stream) { return static_cast<SDL_AudioStream*>(stream); }

}  // namespace

Result<AudioConverter> AudioConverter::create(const AudioFormat& from, const AudioFormat& to) {
    // Loads the SDL library first, because every sdl() call below dereferences it.
    if (const Result<SdlAudioFunctions>& library = sdl_audio_library(); !library) return fail(library.error());
    // SDL takes channel counts as Uint8 and rates as int, so larger values are refused here,
    // before the narrowing casts below.
    if (from.channels == 0 || to.channels == 0 || from.channels > UINT8_MAX || to.channels > UINT8_MAX ||
        from.sample_rate == 0 || to.sample_rate == 0 || from.sample_rate > INT32_MAX ||
        to.sample_rate > INT32_MAX) {
        return fail(ErrorKind::audio_unavailable, "the audio converter takes 1 to 255 channels at a positive rate");
    }
    SDL_AudioStream* stream = sdl().NewAudioStream(
        AUDIO_F32SYS, static_cast<Uint8>(from.channels), static_cast<int>(from.sample_rate), AUDIO_F32SYS,
        static_cast<Uint8>(to.channels), static_cast<int>(to.sample_rate));
    if (stream == nullptr) {
        return fail(ErrorKind::audio_unavailable, std::string("cannot convert audio: ") + sdl().GetError());
    }
    // The converter now owns the stream; the destructor and move assignment free it.
    return AudioConverter(stream);
}

AudioConverter::AudioConverter(AudioConverter&& other) noexcept
    : stream_(std::exchange(other.stream_, nullptr)) {}

AudioConverter& AudioConverter::operator=(AudioConverter&& other) noexcept {
    if (this != &other) {
        if (stream_ != nullptr) sdl().FreeAudioStream(as_stream(stream_));
        stream_ = std::exchange(other.stream_, nullptr);
    }
    return *this;
}

AudioConverter::~AudioConverter() {
    if (stream_ != nullptr) sdl().FreeAudioStream(as_stream(stream_));
}

void AudioConverter::put(std::span<const float> samples) {
    if (samples.empty()) return;
    // SDL takes the length in bytes, not samples: 256 floats are 1024 bytes.
    sdl().AudioStreamPut(as_stream(stream_), samples.data(), static_cast<int>(samples.size_bytes()));
}

void AudioConverter::flush() { sdl().AudioStreamFlush(as_stream(stream_)); }

std::size_t AudioConverter::available() const {
    const int bytes = sdl().AudioStreamAvailable(as_stream(stream_));
    // A negative SDL result reads as nothing available, and bytes become samples by dividing by
    // sizeof(float).
    return bytes > 0 ? static_cast<std::size_t>(bytes) / sizeof(float) : 0;
}

std::size_t AudioConverter::get(std::span<float> out) {
    const int bytes = sdl().AudioStreamGet(as_stream(stream_), out.data(), static_cast<int>(out.size_bytes()));
    return bytes > 0 ? static_cast<std::size_t>(bytes) / sizeof(float) : 0;
}

void AudioConverter::clear() { sdl().AudioStreamClear(as_stream(stream_)); }

void AudioConverter::warm_up(std::size_t input_samples, std::size_t output_samples) {
    const std::vector<float> silence(input_samples, 0.0f);
    std::vector<float> out(output_samples);
    // Feeds the silence twice, then flushes, so that converted output is waiting to be read out
    // below.
    for (int i = 0; i < 2; ++i) put(silence);
    flush();
    // Gets blocks of output_samples until get returns 0, so everything buffered is read out before
    // clear resets the stream.
    while (get(out) > 0) {
    }
    clear();
}

}  // namespace qib
