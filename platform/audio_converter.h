// The platform's sample-rate and channel converter for interleaved 32-bit
// float audio: frames of one format go in, frames of another come out, with
// the platform library's own filtering.
#pragma once

#include <cstddef>
#include <span>

#include "platform/audio_output.h"

namespace qib {

// Not thread-safe: one thread at a time. Once `warm_up` has run, putting and
// getting blocks of at most the warmed-up sizes allocates nothing, so the
// audio thread may do it.
class AudioConverter {
public:
    // Fails when the audio library cannot be loaded (library_missing) or
    // refuses the formats (audio_unavailable).
    static Result<AudioConverter> create(const AudioFormat& from, const AudioFormat& to);
    AudioConverter(AudioConverter&& other) noexcept;
    AudioConverter& operator=(AudioConverter&& other) noexcept;
    ~AudioConverter();

    // Takes `samples`, a whole number of input frames.
    void put(std::span<const float> samples);
    // Ends the input: what is still inside becomes available.
    void flush();
    // Output samples ready to get.
    std::size_t available() const;
    // Writes up to out.size() output samples (whole frames) and returns how
    // many it wrote.
    std::size_t get(std::span<float> out);
    // Drops everything inside, as if new.
    void clear();

    // Runs the converter over `input_samples` of silence and reads it out in
    // blocks of `output_samples`, then clears it, so that its buffers are
    // grown before the audio thread uses it.
    void warm_up(std::size_t input_samples, std::size_t output_samples);

private:
    explicit AudioConverter(void* stream) : stream_(stream) {}
    void* stream_ = nullptr;
};

}  // namespace qib
