// Turning the decoded input into the signal the encoder frames and
// transforms, in place. Call in this order: pad_signal, apply_pre_emphasis,
// apply_transient_lift, choose_mid_side. All arithmetic is 32-bit float in
// the order written in the .cpp; the decoder relies on it.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace qib {

inline constexpr std::size_t kPreRollFrames = 1024;
// pad_signal adds at most this many frames (pre-roll and tail together).
inline constexpr std::size_t kMaxPaddingFrames = kPreRollFrames + 3 * 1024;

// Turns the interleaved input in `signal` into: a mirrored pre-roll (input
// frames 1024 down to 1, zero frames where the input is shorter), the input
// unchanged, then a zero tail so that the frame count is a multiple of 1024
// with at least two whole blocks of tail room. With capacity for
// kMaxPaddingFrames more frames the buffer is not reallocated, so a long
// recording never exists twice. `channels` must be at least 1.
void pad_signal(std::vector<float>& signal, std::size_t channels);

// y[n] = x[n] + (-0.28f * x[n-1]) per channel; the first frame is unchanged.
void apply_pre_emphasis(std::span<float> signal, std::size_t channels);

// Over the interleaved sequence: a sample whose magnitude rises by more than
// 0.6 over its (already processed) predecessor is multiplied by 1.005f.
void apply_transient_lift(std::span<float> signal);

// For two channels: keeps left/right when the side level sampled on every
// 100th frame is below 5 % of the mid level; otherwise converts the whole
// signal to mid/side in place and returns true. Other channel counts: false.
bool choose_mid_side(std::span<float> signal, std::size_t channels);

}  // namespace qib
