// Quantiser and rate control of the encoder. A power-law quantiser maps each
// weighted coefficient to an int32 under a common step; rows become
// differences from the same channel's row one frame earlier; up to 30
// passes adjust the step until the level-3 zstd size of those residuals
// comes within 1 % below 35,000 bytes per second of audio.
//
// The loop itself (keep rule, step updates, progress) is separate from how a
// pass is sized, so it can run on any sequence of sizes.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace qib {

struct ResidualSource;

inline constexpr double kBytesPerSecond = 35000.0;
inline constexpr float kStartStep = 10000.0f;
inline constexpr int kMaxPasses = 30;
inline constexpr float kQuantizerGain = 640000.0f;
inline constexpr float kQuantizerExponent = 0.85f;
inline constexpr std::int32_t kMaxQuantized = 2147483640;

// q of one coefficient `c` with weight `w` under `step`. Every operation is
// a 32-bit float operation in this order; NaN and infinities give 0.
inline std::int32_t quantize_coefficient(float c, float w, float step) {
    const float v = ((c * kQuantizerGain) * w) / step;
    const float magnitude = std::fabs(v);
    if (magnitude < 2e-5f) return 0;
    const float sign = std::signbit(v) ? -1.0f : 1.0f;
    const float u = sign * std::pow(magnitude, kQuantizerExponent);
    if (!std::isfinite(u)) return 0;
    const float r = std::round(u);  // halves away from zero
    std::int32_t q;
    if (r >= 2147483648.0f) {
        q = std::numeric_limits<std::int32_t>::max();
    } else if (r < -2147483648.0f) {
        q = std::numeric_limits<std::int32_t>::min();
    } else {
        q = static_cast<std::int32_t>(r);
    }
    if (q > kMaxQuantized) return kMaxQuantized;
    if (q < -kMaxQuantized) return -kMaxQuantized;
    return q;
}

// a - b modulo 2^32.
inline std::int32_t wrapping_difference(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

struct RateBudget {
    double target = 0.0;     // bytes
    double tolerance = 0.0;  // bytes below the target that count as converged
};

// 35,000 bytes per second of input whatever the channel count;
// `original_len` is the interleaved sample count of the input.
RateBudget rate_budget(std::uint64_t original_len, std::uint16_t channels, std::uint32_t rate);

// Whether a pass of `size` replaces the retained one of size `best`: the
// largest size within the target wins, or while none fits, the smallest.
// Ties keep the earlier pass.
bool keeps_pass(double size, double best, double target);

struct StepUpdate {
    float next_step = 0.0f;
    bool converged = false;  // size fits and lies within the tolerance
};
StepUpdate update_step(float step, double size, const RateBudget& budget);

struct RateControlResult {
    float step = 0.0f;       // the retained pass's step
    double size = 0.0;       // its level-3 size
    int passes = 0;
    bool converged = false;
};

// The pass loop. `size_pass(step)` returns the level-3 size of quantising
// with `step`; `progress(p)` is called with the pass number after each pass,
// and with 30 once more when the loop converges.
RateControlResult run_rate_loop(const RateBudget& budget,
                                const std::function<double(float step)>& size_pass,
                                const std::function<void(std::uint64_t current)>& progress);

struct PassTiming {
    float step = 0.0f;
    double size = 0.0;
    double wall_seconds = 0.0;
    double zstd_seconds = 0.0;          // inside the zstd calls
    double quantize_cpu_seconds = 0.0;  // analysis + quantise + differences + bytes, summed over workers
};

// Runs the loop on real coefficients with level-3 sizing, reporting each
// pass to `progress` as run_rate_loop does. Only the step of
// the retained pass is kept: its residuals are the same bytes when the
// coefficients are quantised again with that step. When `timings` is given
// it receives one entry per pass.
RateControlResult run_rate_control(const ResidualSource& source, std::uint64_t original_len,
                                   std::uint32_t rate,
                                   const std::function<void(std::uint64_t pass)>& progress,
                                   std::vector<PassTiming>* timings = nullptr);

// The residuals of `step` packed into one zstd frame at level 21: the
// stored payload. `timing`, when given, receives the time inside zstd.
std::vector<std::uint8_t> pack_residuals(const ResidualSource& source, float step,
                                         PassTiming* timing = nullptr);

}  // namespace qib
