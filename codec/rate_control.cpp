/*
 * Searches for a quantizer step whose zstd-compressed residual stream lands just under a byte
 * budget set by the audio's duration, then packs the residuals at the chosen step.
 * run_rate_control defines a sizing pass, which streams residuals into a ZstdFrameWriter that
 * keeps only the size, and times it. It hands that pass to run_rate_loop, which adjusts the step
 * pass by pass and remembers the best pass. pack_residuals then streams once more at the packing
 * level and returns the compressed bytes.
 */
#include "rate_control.h"

#include <chrono>
#include <limits>

#include "console.h"
#include "residual_stream.h"
#include "zstd_pack.h"

namespace qib {

namespace {

// The tolerance is 1% of the target, the width of the band just below it in which the loop stops.
constexpr double kToleranceShare = 0.01;
constexpr float kStepShrink = 0.94f;
constexpr double kStepGrowthExponent = 1.5;

}  // namespace

RateBudget rate_budget(std::uint64_t original_len, std::uint16_t channels, std::uint32_t rate) {
    // original_len counts interleaved samples, so dividing by channels x rate gives seconds; e.g.
    // 882,000 samples, 2 channels and 44,100 Hz give 10 s and a target of 10 x kBytesPerSecond.
    const double seconds = static_cast<double>(original_len) /
                           (static_cast<double>(channels) * static_cast<double>(rate));
    const double target = seconds * kBytesPerSecond;
    return {target, kToleranceShare * target};
}

// Among passes that fit, the larger one is kept as it is closer to the target, and any fitting
// pass replaces an oversize best; among oversize passes only a smaller one is kept. The starting
// best of the largest double lets the first pass be kept.
bool keeps_pass(double size, double best, double target) {
    if (size <= target) return best > target || best < size;
    return best > size;
}

StepUpdate update_step(float step, double size, const RateBudget& budget) {
    // Under the target the step shrinks by 6% and the loop converges once the size is within
    // tolerance below the target; over it the step grows by (size / target)^1.5, e.g. 10% over
    // gives 1.1^1.5 ≈ 1.154.
    if (size <= budget.target) {
        return {step * kStepShrink, budget.target - size < budget.tolerance};
    }
    const auto ratio = static_cast<float>(std::pow(size / budget.target, kStepGrowthExponent));
    return {step * ratio, false};
}

RateControlResult run_rate_loop(const RateBudget& budget,
                                const std::function<double(float step)>& size_pass,
                                const std::function<void(std::uint64_t current)>& progress) {
    RateControlResult result;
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
        // On convergence progress jumps to kMaxPasses so the display reads complete even when the
        // loop stops early.
        progress(static_cast<std::uint64_t>(pass));
        const StepUpdate update = update_step(step, size, budget);
        step = update.next_step;
        if (update.converged) {
            progress(kMaxPasses);
            result.converged = true;
            break;
        }
    }
    // Without convergence the result holds the kept pass after kMaxPasses passes, with converged
    // left false.
    return result;
}

RateControlResult run_rate_control(const ResidualSource& source, std::uint64_t original_len,
                                   std::uint32_t rate, std::vector<PassTiming>* timings) {
    const RateBudget budget = rate_budget(original_len, source.channels, rate);
    const auto start = std::chrono::steady_clock::now();

    const auto size_pass = [&](float step) {
        const auto pass_start = std::chrono::steady_clock::now();
        ZstdFrameWriter sizer(kSizingLevel, /*keep_output=*/false);
        StreamTiming stream_timing;
        stream_residuals(source, step, [&](std::span<const std::uint8_t> bytes) { sizer.feed(bytes); },
                         &stream_timing);
        const auto finish_start = std::chrono::steady_clock::now();
        sizer.finish();
        const auto done = std::chrono::steady_clock::now();
        const auto size = static_cast<double>(sizer.compressed_size());
        if (timings != nullptr) {
            // The second time adds the writer's finish to the time spent consuming streamed bytes;
            // the first covers the whole pass.
            timings->push_back({step, size, std::chrono::duration<double>(done - pass_start).count(),
                                stream_timing.consume_seconds +
                                    std::chrono::duration<double>(done - finish_start).count(),
                                stream_timing.quantize_cpu_seconds});
        }
        return size;
    };
    // Captures start so each report can measure the time since optimizing began.
    const auto progress = [&](std::uint64_t current) {
        print_progress("Optimizing", current, kMaxPasses, start);
    };

    const RateControlResult result = run_rate_loop(budget, size_pass, progress);
    // Ends the progress line so later output starts on a new line.
    out("\n");
    return result;
}

std::vector<std::uint8_t> pack_residuals(const ResidualSource& source, float step, PassTiming* timing) {
    const auto start = std::chrono::steady_clock::now();
    ZstdFrameWriter packer(kPackingLevel, /*keep_output=*/true);
    StreamTiming stream_timing;
    stream_residuals(source, step, [&](std::span<const std::uint8_t> bytes) { packer.feed(bytes); },
                     &stream_timing);
    const auto finish_start = std::chrono::steady_clock::now();
    packer.finish();
    const auto done = std::chrono::steady_clock::now();
    if (timing != nullptr) {
        *timing = {step, static_cast<double>(packer.compressed_size()),
                   std::chrono::duration<double>(done - start).count(),
                   stream_timing.consume_seconds + std::chrono::duration<double>(done - finish_start).count(),
                   stream_timing.quantize_cpu_seconds};
    }
    return packer.take_output();
}

}  // namespace qib
