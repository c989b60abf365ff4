/*
 * Turns play positions into seconds and into indices of interleaved samples, and seek-bar seconds
 * back into positions, clamping negative, NaN and out-of-range values instead of overflowing.
 */
#include "player/engine/play_time.h"

#include <limits>

namespace qib {

double play_seconds(PlayTime pos) {
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(pos);
    return static_cast<double>(whole.count()) + static_cast<double>((pos - whole).count()) / 1e9;
}

std::uint64_t sample_index_at(PlayTime pos, std::uint32_t sample_rate, std::uint16_t channels) {
    const double product =
        play_seconds(pos) * static_cast<double>(sample_rate) * static_cast<double>(channels);
    if (!(product > 0.0)) return 0;  // negative or NaN
    // That is 2^64 as a double; casting a product at or above it would overflow, so it clamps to
    // the largest index.
    if (product >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(product);
}

std::uint64_t playback_start_index(PlayTime pos, std::uint32_t sample_rate,
                                   std::uint16_t channels) {
    std::uint64_t index = sample_index_at(pos, sample_rate, channels);
    // With 2 channels, index 88201 becomes 88200, the frame's first sample.
    if (channels != 0) index -= index % channels;
    return index;
}

PlayTime seconds_to_play_time(float seconds) {
    if (!(seconds > 0.0f)) return PlayTime{0};
    const double nanoseconds = static_cast<double>(seconds) * 1e9;
    if (nanoseconds >= 9.2e18) return PlayTime::max();
    return PlayTime{static_cast<PlayTime::rep>(nanoseconds)};
}

}  // namespace qib
