// Play positions and where they fall in a decoded track's samples.
#pragma once

#include <chrono>
#include <cstdint>

namespace qib {

// A play position or length. Seek positions and the clock are kept to the
// nanosecond.
using PlayTime = std::chrono::nanoseconds;
using Clock = std::chrono::steady_clock;

// `pos` in seconds: whole seconds plus nanoseconds / 10^9, in 64 bits.
double play_seconds(PlayTime pos);

// The interleaved sample at `pos`: pos x rate x channels in 64-bit floats,
// truncated (0 for negative or NaN, the largest index beyond the range). It
// need not fall on the start of a frame.
std::uint64_t sample_index_at(PlayTime pos, std::uint32_t sample_rate, std::uint16_t channels);

// Where playback from `pos` starts in the interleaved samples: the sample at
// `pos`, lowered to the start of its frame.
std::uint64_t playback_start_index(PlayTime pos, std::uint32_t sample_rate,
                                   std::uint16_t channels);

// The seek bar's value in seconds as a play position: negative and NaN give
// 0, values beyond the range the largest position.
PlayTime seconds_to_play_time(float seconds);

}  // namespace qib
