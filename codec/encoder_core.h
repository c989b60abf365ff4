#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qib_format.h"

namespace qib {

// The pre-processed signal the encoder analyses.
struct PreparedSignal {
    std::vector<float> padded;   // interleaved; pre-roll, input, zero tail
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    bool is_mid_side = false;
    std::uint64_t original_len = 0;  // interleaved samples of the input
};

// Analysis, rate control, packing, writing the .qib file beside
// `input_path` and the summary.
void finish_encode(const std::string& input_path, PreparedSignal signal, QibMetadata meta);

}  // namespace qib
