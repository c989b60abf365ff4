/*
 * Converts interleaved audio between sample rates by linear interpolation. resampled_length sizes
 * the output without overflow, and resample_linear steps each output frame's source position as an
 * exact integer fraction.
 */
#include "codec/resample.h"

#include <limits>

#include "codec/abnormal_end.h"

namespace qib {

std::uint64_t resampled_length(std::uint64_t input_samples, std::uint32_t from_rate,
                               std::uint32_t to_rate) {
    // input_samples x to_rate / from_rate, split so that no intermediate
    // product overflows.
    const std::uint64_t whole = input_samples / from_rate;
    const std::uint64_t rest = input_samples % from_rate;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Saturates when whole x to_rate would overflow; e.g. whole = 2^40 with to_rate = 2^30 exceeds
    // 2^64.
    if (whole > kMax / to_rate) return kMax;
    const std::uint64_t head = whole * to_rate;
    const std::uint64_t tail = rest * to_rate / from_rate;  // rest < 2^32, to_rate < 2^32
    return head > kMax - tail ? kMax : head + tail;
}

std::vector<float> resample_linear(const std::vector<float>& input, std::uint16_t channels,
                                   std::uint32_t from_rate, std::uint32_t to_rate) {
    if (channels == 0 || from_rate == 0 || to_rate == 0) {
        abnormal_end("cannot resample from " + std::to_string(from_rate) + " Hz to " +
                     std::to_string(to_rate) + " Hz with " + std::to_string(channels) +
                     " channels");
    }
    const std::uint64_t length = input.size();
    const std::uint64_t n = resampled_length(length, from_rate, to_rate);
    // Rounded down to whole frames; e.g. 10 stereo samples from 44,100 to 48,000 Hz give n = 10,
    // five frames.
    const std::uint64_t frames = n / channels;

    std::vector<float> output;
    output.reserve(frames * channels);

    // Source position of output frame i is i * from / to = j + rest / to,
    // stepped exactly: j advances by from / to, rest by from % to with a carry.
    const std::uint64_t step_whole = from_rate / to_rate;
    const std::uint64_t step_rest = from_rate % to_rate;
    std::uint64_t j = 0;
    std::uint64_t rest = 0;
    for (std::uint64_t i = 0; i < frames; ++i) {
        // f is the fraction past source frame j; e.g. from 1 Hz to 4 Hz, step_rest is 1, so
        // positions run 0, 1/4, 2/4, 3/4, then the carry moves j to 1.
        const float f = static_cast<float>(static_cast<double>(rest) / to_rate);
        const std::uint64_t first = j * channels;
        const std::uint64_t second = first + channels;
        for (std::uint64_t c = 0; c < channels; ++c) {
            // A neighbour past the end reads as 0.0, so the last frame blends with silence.
            const float a = first + c < length ? input[first + c] : 0.0f;
            const float b = second + c < length ? input[second + c] : 0.0f;
            output.push_back(a * (1.0f - f) + b * f);
        }
        j += step_whole;
        rest += step_rest;
        if (rest >= to_rate) {
            rest -= to_rate;
            ++j;
        }
    }
    return output;
}

}  // namespace qib
