#pragma once

#include <cstdint>

#include "lib/pcm.h"
#include "base/result.h"

namespace qib {

// The highest rate audio devices run. A recording above it comes from damage
// (a flipped bit in the rate) and would play in an instant or not at all.
inline constexpr std::uint32_t kMaxPlaybackRate = 768000;

// Ends abnormally, with the reason, when no audio device runs `rate`.
void refuse_unplayable_rate(std::uint32_t rate);

// `qib_codec play` after decoding: plays `pcm` on the default audio output
// until it ends or the user presses Ctrl+C, showing a status line. A
// recording whose conversion to the device's rate would not fit in memory
// fails with memory_limit, as oversized records do.
Result<void> play_stage(PcmBuffer pcm);

}  // namespace qib
