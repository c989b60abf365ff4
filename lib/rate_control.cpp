/*
 * Finds a quantiser step whose residuals compress to the byte budget, then packs them with that
 * step. `compress_residuals` streams one step's residuals into a zstd writer and times it.
 * `run_rate_loop` repeats sizing passes, using `keeps_pass` to pick the pass to retain and
 * `update_step` to choose the next step. `run_rate_control` sizes each pass with a writer that
 * keeps no output, and `pack_residuals` then packs the retained step's residuals at the packing
 * level.
 */
#include "lib/rate_control.h"

#include <chrono>
#include <limits>

#include "lib/residual_stream.h"
#include "lib/zstd_pack.h"

namespace qib {

namespace {

constexpr double kToleranceShare = 0.01;
constexpr float kStepShrink = 0.94f;
constexpr double kStepGrowthExponent = 1.5;

double seconds_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Streams the residuals of `step` through `writer` and ends its frame.
PassTiming compress_residuals(const ResidualSource& source, float step, ZstdFrameWriter& writer) {
    const auto start = std::chrono::steady_clock::now();
    StreamTiming stream_timing;
    stream_residuals(source, step, [&](std::span<const std::uint8_t> bytes) { writer.feed(bytes); },
                     &stream_timing);
    // The time spent finishing the frame counts as zstd time, beside the stream's own time in the
    // writer.
    const auto finish_start = std::chrono::steady_clock::now();
    writer.finish();
    const auto done = std::chrono::steady_clock::now();
    return {step, static_cast<double>(writer.compressed_size()), seconds_between(start, done),
            stream_timing.consume_seconds + seconds_between(finish_start, done),
            stream_timing.quantize_cpu_seconds};
}

}  // namespace

RateBudget rate_budget(std::uint64_t original_len, std::uint16_t channels, std::uint32_t rate) {
    // Seconds of audio from interleaved samples: 88,200 samples of stereo at 44,100 Hz give 1 s,
    // so a target of 35,000 bytes and a tolerance of 350.
    const double seconds = static_cast<double>(original_len) /
                           (static_cast<double>(channels) * static_cast<double>(rate));
    const double target = seconds * kBytesPerSecond;
    return {target, kToleranceShare * target};
}

bool keeps_pass(double size, double best, double target) {
    // With target 1000, a best of 1200 and a size of 900, the new pass fits while the old one does
    // not, so it is kept.
    if (size <= target) return best > target || best < size;
    return best > size;
}

StepUpdate update_step(float step, double size, const RateBudget& budget) {
    // A pass that fits shrinks the step, which raises the next size; it converges once it is less
    // than the tolerance below the target.
    if (size <= budget.target) {
        return {step * kStepShrink, budget.target - size < budget.tolerance};
    }
    // An oversized pass grows the step by (size / target)^1.5: 10 % over the target multiplies the
    // step by about 1.154.
    const auto ratio = static_cast<float>(std::pow(size / budget.target, kStepGrowthExponent));
    return {step * ratio, false};
}

RateControlResult run_rate_loop(const RateBudget& budget,
                                const std::function<double(float step)>& size_pass,
                                const std::function<void(std::uint64_t current)>& progress) {
    RateControlResult result;
    // Starting at the largest double makes the first pass always kept.
    double best = std::numeric_limits<double>::max();
    float step = kStartStep;
    for (int pass = 1; pass <= kMaxPasses; ++pass) {
        const double size = size_pass(step);
        result.passes = pass;
        if (keeps_pass(size, best, budget.target)) {
            best = size;
            result.step = step;
            result.size = size;
        }
        progress(static_cast<std::uint64_t>(pass));
        const StepUpdate update = update_step(step, size, budget);
        step = update.next_step;
        if (update.converged) {
            // Reporting the last pass number shows progress as complete when the loop stops early.
            progress(kMaxPasses);
            result.converged = true;
            break;
        }
    }
    return result;
}

RateControlResult run_rate_control(const ResidualSource& source, std::uint64_t original_len,
                                   std::uint32_t rate,
                                   const std::function<void(std::uint64_t pass)>& progress,
                                   std::vector<PassTiming>* timings) {
    const RateBudget budget = rate_budget(original_len, source.channels, rate);

    const auto size_pass = [&](float step) {
        // Only the compressed size matters here, so the output is not kept.
        ZstdFrameWriter sizer(kSizingLevel, /*keep_output=*/false);
        const PassTiming timing = compress_residuals(source, step, sizer);
        if (timings != nullptr) timings->push_back(timing);
        return timing.size;
    };
    return run_rate_loop(budget, size_pass, progress);
}

std::vector<std::uint8_t> pack_residuals(const ResidualSource& source, float step, PassTiming* timing) {
    ZstdFrameWriter packer(kPackingLevel, /*keep_output=*/true);
    const PassTiming measured = compress_residuals(source, step, packer);
    if (timing != nullptr) *timing = measured;
    return packer.take_output();
}

}  // namespace qib
