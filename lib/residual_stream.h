// The residual byte stream of one quantisation step, produced in parallel
// chunks and handed on in stream order. Frame analysis, quantisation, frame
// differences and little-endian serialisation are fused per chunk, so
// neither the coefficients, the quantised values nor the whole byte stream
// ever exist as one buffer: every pass analyses the frames again, on the
// cores that zstd leaves free.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "lib/analysis.h"

namespace qib {

// Writes the coefficients of the frames from `first_frame` on into `out`
// (a whole number of frames, laid out as in analysis.h). Called from several
// worker threads at once, each with its own `out`; the values must not
// depend on which call produces them.
using CoefficientFrames = std::function<void(std::uint64_t first_frame, std::span<float> out)>;

// The frames of `input`, analysed on each call. Borrows `input`.
CoefficientFrames analysed_frames(const AnalysisInput& input);

// The coefficients of a signal and what weights them. Borrowed: whatever
// `coefficients` and `curves` refer to must outlive every use.
struct ResidualSource {
    CoefficientFrames coefficients;
    std::uint64_t frames = 0;
    const WeightCurves* curves = nullptr;
    std::uint16_t channels = 0;
    bool is_mid_side = false;
};

struct StreamTiming {
    double consume_seconds = 0.0;       // inside `consume`
    double quantize_cpu_seconds = 0.0;  // analysis and quantisation, summed over workers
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
