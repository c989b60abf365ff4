// The residual byte stream of one quantisation step, produced in parallel
// chunks and handed on in stream order. Quantisation, frame differences and
// little-endian serialisation are fused per chunk, so neither the quantised
// values nor the whole byte stream ever exist as one buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "analysis.h"

namespace qib {

// The coefficients of a signal and what weights them. Borrowed: the spans
// and curves must outlive every use.
struct ResidualSource {
    std::span<const float> coefficients;  // (frame * channels + channel) * 2048 + bin
    const WeightCurves* curves = nullptr;
    std::uint16_t channels = 0;
    bool is_mid_side = false;
};

struct StreamTiming {
    double consume_seconds = 0.0;       // inside `consume`
    double quantize_cpu_seconds = 0.0;  // summed over workers
};

// Quantises every coefficient with `step`, forms the frame differences and
// passes the little-endian int32 bytes to `consume` in index order, in
// chunks. `consume` is called from worker threads, one call at a time.
// Runs on the worker pool; the bytes do not depend on its size.
void stream_residuals(const ResidualSource& source, float step,
                      const std::function<void(std::span<const std::uint8_t>)>& consume,
                      StreamTiming* timing = nullptr);

// The whole residual array of `step`, one int32 per coefficient; for tests
// and checks, not for the encoder's main path.
std::vector<std::int32_t> residuals_of(const ResidualSource& source, float step);

}  // namespace qib
