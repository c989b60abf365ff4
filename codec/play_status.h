// The status line of `qib_codec play`.
#pragma once

#include <cstdint>
#include <string>

namespace qib {

// "mm:ss" for whole seconds; minutes take more than two digits past 99.
std::string format_play_clock(std::uint64_t seconds);

// "\r  🔊 [elapsed/total] " for `position` of `length` samples, interleaved
// `channels` wide at `rate` Hz (whole seconds, rounded down).
// REQUIRES: channels > 0, rate > 0.
std::string play_status_line(std::uint64_t position, std::uint64_t length, std::uint16_t channels,
                             std::uint32_t rate);

}  // namespace qib
