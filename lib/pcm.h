#pragma once

#include <cstdint>
#include <vector>

namespace qib {

// Interleaved 32-bit float samples, full scale +-1.0.
struct PcmBuffer {
    std::vector<float> samples;
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
};

}  // namespace qib
