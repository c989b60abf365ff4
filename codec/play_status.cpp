/*
 * Formats the elapsed and total playing time of the playback status line.
 */
#include "codec/play_status.h"

#include <cstdio>

namespace qib {

std::string format_play_clock(std::uint64_t seconds) {
    char text[48];
    std::snprintf(text, sizeof text, "%02llu:%02llu",
                  static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
    return text;
}

std::string play_status_line(std::uint64_t position, std::uint64_t length, std::uint16_t channels,
                             std::uint32_t rate) {
    // Integer division rounds down to whole seconds; e.g. position 882,000 in stereo at 44,100 Hz
    // gives 882000 / 2 / 44100 = 10 s.
    const std::uint64_t elapsed = position / channels / rate;
    const std::uint64_t total = length / channels / rate;
    return "\r  🔊 [" + format_play_clock(elapsed) + "/" + format_play_clock(total) + "] ";
}

}  // namespace qib
