/*
 * Tests the quantizer, the residual stream, the rate budget and rate loop, and the zstd frame
 * writer against independent references and scripted inputs. The quantizer is checked against a
 * float reference that rounds each operation separately. Residuals built from that reference,
 * taken as wrapping differences between positions one frame apart, are the expected output of
 * residuals_of for several channel layouts, with and without parallelism capped at one worker. The
 * rate loop is driven by a Scripted object whose callback replays fixed pass sizes, so the kept
 * pass, its step and the progress reports can be predicted. The zstd writer is fed in differing
 * slice sizes and must produce the same frame.
 */
#include "lib/rate_control.h"

#include <gtest/gtest.h>
#include <oneapi/tbb/global_control.h>
#include <zstd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "lib/analysis.h"
#include "lib/preprocess.h"
#include "lib/residual_stream.h"
#include "lib/zstd_pack.h"

namespace qib {
namespace {

// Used as an infinite coefficient or step in the table, and as the upward direction for nextafter.
constexpr float kInf = std::numeric_limits<float>::infinity();

// Every operation rounded to float on its own, so no fused or widened
// arithmetic can hide in the reference.
std::int32_t reference_quantize(float c, float w, float step) {
    volatile float scaled = c * 640000.0f;
    volatile float weighted = scaled * w;
    volatile float v = weighted / step;
    // Magnitudes below 2e-5 give 0 before the power is taken, so zero, negative zero and 1.99e-5
    // with step 640000 all quantize to 0 whatever their sign.
    if (std::fabs(v) < 2e-5f) return 0;
    volatile float p = powf(std::fabs(v), 0.85f);
    const float u = v < 0 ? -p : p;
    // An infinite or NaN v (infinite or NaN coefficient, or a zero step) makes u non-finite, and
    // the result is 0 rather than a clamped value.
    if (!std::isfinite(u)) return 0;
    // std::round sends halves away from zero (2.5 gives 3, -2.5 gives -3), and results are clamped
    // to ±2147483640 rather than the int32 limits; c = 1e20 with step 1 gives u near 8.5e21, so it
    // clamps.
    const double r = std::round(static_cast<double>(u));
    if (r >= 2147483640.0) return 2147483640;
    if (r <= -2147483640.0) return -2147483640;
    return static_cast<std::int32_t>(r);
}

// Each case gives coefficient, weight and step with the expected quantum: zero, sub-threshold,
// infinite and NaN inputs and infinite or zero steps give 0, and huge coefficients reach the
// ±2147483640 clamp.
TEST(Quantizer, TableOfSpecialValues) {
    struct Case {
        float c, w, step;
        std::int32_t q;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 640000.0f, 0},
        {-0.0f, 1.0f, 640000.0f, 0},
        {1.99e-5f, 1.0f, 640000.0f, 0},       // |v| just under 2e-5
        {1.0f, 1.0f, 640000.0f, 1},           // v = 1
        {-1.0f, 1.0f, 640000.0f, -1},
        {kInf, 1.0f, 10000.0f, 0},
        {-kInf, 1.0f, 10000.0f, 0},
        {std::nanf(""), 1.0f, 10000.0f, 0},
        {1e30f, 1.0f, 1.0f, 2147483640},      // saturates, then the limit
        {-1e30f, 1.0f, 1.0f, -2147483640},
        {1e20f, 1.0f, 1.0f, 2147483640},
        {1.0f, 1.0f, kInf, 0},
        {1.0f, 1.0f, 0.0f, 0},                // v infinite
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quantize_coefficient(c.c, c.w, c.step), c.q) << c.c << " " << c.w << " " << c.step;
    }
}

// 200000 random cases: magnitudes span 10^-9 to 10^2, steps 50 to 50000, and weights cycle through
// four values; ASSERT stops at the first mismatch and prints its inputs.
TEST(Quantizer, MatchesStepByStepFloatReference) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> exponent(-9.0f, 2.0f);
    std::uniform_real_distribution<float> steps(50.0f, 50000.0f);
    const float weights[] = {1.0f, 1.1f, 0.95f, 1.045f};
    for (int i = 0; i < 200000; ++i) {
        // Odd indices are negated, so both signs get equal coverage.
        const float c = ((i & 1) ? -1.0f : 1.0f) * std::pow(10.0f, exponent(gen));
        const float w = weights[i % 4];
        const float step = steps(gen);
        ASSERT_EQ(quantize_coefficient(c, w, step), reference_quantize(c, w, step)) << c << " " << w << " " << step;
    }
}

TEST(Quantizer, RoundsHalvesAwayFromZero) {
    // With w = 1 and step = 1, v = c * 640000. Search the coefficients whose
    // |v|^0.85 is exactly x.5.
    int halves_found = 0;
    for (const float half : {0.5f, 1.5f, 2.5f, 3.5f}) {
        // The guess inverts the power, half^(1/0.85) / 640000, then moves one float at a time (at
        // most 256 steps) towards the coefficient whose float power is exactly the half.
        float c = std::pow(half, 1.0f / 0.85f) / 640000.0f;
        const auto power = [](float coefficient) { return std::pow(coefficient * 640000.0f, 0.85f); };
        for (int i = 0; i < 256 && power(c) != half; ++i) {
            c = std::nextafter(c, power(c) < half ? kInf : 0.0f);
        }
        // Halves that no float coefficient reaches exactly are skipped; at least two must be found
        // for the test to prove anything.
        if (power(c) != half) continue;
        ++halves_found;
        // Truncating half + 0.5 gives the value away from zero, e.g. 2.5 gives 3, and the negated
        // coefficient must then give -3.
        const auto away = static_cast<std::int32_t>(half + 0.5f);
        EXPECT_EQ(quantize_coefficient(c, 1.0f, 1.0f), away) << half;
        EXPECT_EQ(quantize_coefficient(-c, 1.0f, 1.0f), -away) << half;
    }
    EXPECT_GE(halves_found, 2);
}

TEST(Quantizer, DifferencesWrapAround) {
    // Differences wrap modulo 2^32: -2147483640 - 2147483640 = -4294967280, which plus 2^32 is 16;
    // the reversed order gives -16.
    EXPECT_EQ(wrapping_difference(-2147483640, 2147483640), 16);
    EXPECT_EQ(wrapping_difference(2147483640, -2147483640), -16);
    EXPECT_EQ(wrapping_difference(5, 7), -2);
}

// Zero-mean normal values with standard deviation 0.02; the seed makes each call reproducible.
std::vector<float> random_coefficients(std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<float> dist(0.0f, 0.02f);
    std::vector<float> v(n);
    for (float& x : v) x = dist(gen);
    return v;
}

// A source over a stored coefficient array, which must outlive it.
ResidualSource stored_source(const std::vector<float>& coefficients, const WeightCurves& curves,
                             std::uint16_t channels, bool mid_side) {
    // Frames lie back to back, each holding kFrameSize coefficients per channel, so frame f starts
    // at f * channels * kFrameSize.
    const std::size_t frame_len = channels * kFrameSize;
    // Copies out.size() coefficients from the requested frame onward, so one request may cover
    // several consecutive frames.
    const auto frames = [&coefficients, frame_len](std::uint64_t first_frame, std::span<float> out) {
        std::copy_n(coefficients.begin() + static_cast<std::ptrdiff_t>(first_frame * frame_len), out.size(),
                    out.begin());
    };
    // The frame count truncates any trailing partial frame.
    return {frames, coefficients.size() / frame_len, &curves, channels, mid_side};
}

// Quantizes each coefficient with the curve of its row: (i / kFrameSize) % channels is the
// channel, and channel 1 takes the side curve only in mid/side sources, every other row the mid
// curve. Each residual is then the difference from the same position one frame earlier, and the
// first frame is kept as it is.
std::vector<std::int32_t> reference_residuals(const std::vector<float>& coefficients, const ResidualSource& source,
                                              float step) {
    const std::size_t n = coefficients.size();
    const std::size_t stride = static_cast<std::size_t>(source.channels) * kFrameSize;
    std::vector<std::int32_t> q(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t row = i / kFrameSize;
        const bool side = source.is_mid_side && row % source.channels == 1;
        const float w = (side ? source.curves->side : source.curves->mid)[i % kFrameSize];
        q[i] = reference_quantize(coefficients[i], w, step);
    }
    std::vector<std::int32_t> r(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Subtracting as uint32 and converting back wraps modulo 2^32 instead of overflowing
        // signed arithmetic.
        r[i] = i >= stride ? static_cast<std::int32_t>(static_cast<std::uint32_t>(q[i]) -
                                                       static_cast<std::uint32_t>(q[i - stride]))
                           : q[i];
    }
    return r;
}

TEST(ResidualStream, MatchesReferenceAcrossChunksChannelLayoutsAndWorkers) {
    const WeightCurves curves = build_weight_curves(44100);
    struct Layout {
        std::uint16_t channels;
        bool mid_side;
        std::size_t frames;
    };
    // Enough frames for several chunks of about 256 Ki coefficients.
    for (const Layout& layout : {Layout{2, true, 150}, Layout{1, false, 300}, Layout{6, false, 50}}) {
        const std::vector<float> coefficients =
            random_coefficients(layout.frames * layout.channels * kFrameSize, layout.channels);
        const ResidualSource source = stored_source(coefficients, curves, layout.channels, layout.mid_side);
        const std::vector<std::int32_t> expected = reference_residuals(coefficients, source, 731.5f);
        EXPECT_EQ(residuals_of(source, 731.5f), expected) << layout.channels << " channels";
        // The control lasts to the end of the loop body, so the second call runs on one TBB worker
        // and must still match the reference.
        oneapi::tbb::global_control one(oneapi::tbb::global_control::max_allowed_parallelism, 1);
        EXPECT_EQ(residuals_of(source, 731.5f), expected) << layout.channels << " channels, one worker";
    }
}

TEST(ResidualStream, ExtremeValuesWrapBetweenFrames) {
    const WeightCurves curves = build_weight_curves(44100);
    std::vector<float> coefficients(3 * kFrameSize, 0.0f);
    coefficients[5] = 1e30f;                   // frame 0: 2147483640
    coefficients[kFrameSize + 5] = -1e30f;     // frame 1: -2147483640
    coefficients[2 * kFrameSize + 5] = 1e30f;  // frame 2: 2147483640
    const ResidualSource source = stored_source(coefficients, curves, 1, false);
    const std::vector<std::int32_t> r = residuals_of(source, 1.0f);
    EXPECT_EQ(r[5], 2147483640);
    // -2147483640 minus 2147483640 wraps to 16, and 2147483640 minus -2147483640 wraps to -16, as
    // in DifferencesWrapAround.
    EXPECT_EQ(r[kFrameSize + 5], 16);
    EXPECT_EQ(r[2 * kFrameSize + 5], -16);
}

// The encoder analyses each chunk's frames inside the pass; the residuals
// must be those of the coefficient array analysed whole.
TEST(ResidualStream, FramesAnalysedPerChunkGiveTheResidualsOfTheWholeAnalysis) {
    const WeightCurves curves = build_weight_curves(44100);
    const DctIv dct(kFrameSize);
    struct Layout {
        std::uint16_t channels;
        bool mid_side;
        std::size_t input_frames;  // several chunks, the last one partial
    };
    for (const Layout& layout : {Layout{2, true, 150000}, Layout{1, false, 200000}, Layout{3, false, 60000}}) {
        SCOPED_TRACE(testing::Message() << layout.channels << " channels");
        // Noise whose level changes from frame to frame, so the residuals differ.
        std::mt19937 gen(layout.channels);
        std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
        std::vector<float> signal(layout.input_frames * layout.channels);
        for (std::size_t i = 0; i < signal.size(); ++i) {
            // The factor ((i / (700 * channels)) % 5) * 0.25 cycles through 0, 0.25, 0.5, 0.75 and
            // 1 every 700 sample frames, giving silent and loud spans.
            signal[i] = dist(gen) * static_cast<float>((i / (700 * layout.channels)) % 5) * 0.25f;
        }
        pad_signal(signal, layout.channels);
        const AnalysisInput input{signal, layout.channels, 44100, sine_window(kFrameSize), &dct};
        const std::vector<float> whole = analyze_signal(signal, layout.channels, 44100);
        const ResidualSource analysed{analysed_frames(input), num_frames(signal.size() / layout.channels), &curves,
                                      layout.channels, layout.mid_side};
        // The on-demand source must report as many frames as the whole analysis produced, or the
        // comparisons below would cover different lengths.
        ASSERT_EQ(analysed.frames * layout.channels * kFrameSize, whole.size());

        const std::vector<std::int32_t> expected =
            residuals_of(stored_source(whole, curves, layout.channels, layout.mid_side), 3.0f);
        // More than a quarter of the residuals must be nonzero, so matching all-zero output cannot
        // pass the test.
        ASSERT_GT(std::count_if(expected.begin(), expected.end(), [](std::int32_t r) { return r != 0; }),
                  static_cast<std::ptrdiff_t>(expected.size() / 4));
        // Comparing with == inside EXPECT_TRUE keeps a failure from printing both large vectors.
        EXPECT_TRUE(residuals_of(analysed, 3.0f) == expected);
        oneapi::tbb::global_control one(oneapi::tbb::global_control::max_allowed_parallelism, 1);
        EXPECT_TRUE(residuals_of(analysed, 3.0f) == expected) << "one worker";
    }
}

// The target is 35000 bytes per second of audio: 882000 samples over 2 channels at 44100 is 10 s,
// giving 350000, as does 441000 mono samples; 48000 * 6 samples over 6 channels is 1 s, giving
// 35000. The stereo tolerance is 3500, 1% of its target.
TEST(RateBudget, ThirtyFiveThousandBytesPerSecondWhateverTheChannels) {
    const RateBudget stereo = rate_budget(882000, 2, 44100);
    EXPECT_DOUBLE_EQ(stereo.target, 350000.0);
    EXPECT_DOUBLE_EQ(stereo.tolerance, 3500.0);
    EXPECT_DOUBLE_EQ(rate_budget(441000, 1, 44100).target, 350000.0);
    EXPECT_DOUBLE_EQ(rate_budget(48000 * 6, 6, 48000).target, 35000.0);
}

// The cases expect a first pass to be kept; a pass at or under the target to replace a fitting
// best only when strictly larger, and to replace an oversized best; an oversized pass to replace
// only a strictly larger oversized best; and ties to keep the earlier pass.
TEST(RateControl, KeepRule) {
    const double target = 1000.0;
    // The largest double stands for no pass kept yet.
    const double none = std::numeric_limits<double>::max();
    struct Case {
        double size, best;
        bool keeps;
    };
    for (const Case& c : {Case{5000, none, true}, Case{900, none, true}, Case{950, 900, true},
                          Case{900, 900, false}, Case{850, 900, false}, Case{900, 1200, true},
                          Case{1100, 1200, true}, Case{1200, 1200, false}, Case{1300, 1200, false},
                          Case{1300, 900, false}, Case{1000, 1001, true}}) {
        EXPECT_EQ(keeps_pass(c.size, c.best, target), c.keeps) << c.size << " vs best " << c.best;
    }
}

// A pass far under the target shrinks the step by 0.94, to about 9400. Convergence needs the gap
// below the tolerance strictly: 350000 - 346600 = 3400 converges, 3500 does not. An oversized pass
// scales the step by (size / target)^1.5, so 400000 / 350000 = 1.1429 gives about 1.2218 and a
// step near 12218.
TEST(RateControl, StepUpdates) {
    const RateBudget budget = rate_budget(882000, 2, 44100);
    const StepUpdate fits = update_step(10000.0f, 300000.0, budget);
    EXPECT_EQ(fits.next_step, 10000.0f * 0.94f);
    EXPECT_FALSE(fits.converged);
    EXPECT_TRUE(update_step(10000.0f, 346600.0, budget).converged);
    EXPECT_FALSE(update_step(10000.0f, 346500.0, budget).converged);  // gap 3500 is not below it
    const StepUpdate over = update_step(10000.0f, 400000.0, budget);
    EXPECT_EQ(over.next_step, 10000.0f * static_cast<float>(std::pow(400000.0 / 350000.0, 1.5)));
    EXPECT_FALSE(over.converged);
}

// The pass callback records each step it receives and returns the scripted size at that pass's
// index, so vector::at throws if the loop runs more passes than scripted; the progress callback
// records every value reported.
struct Scripted {
    std::vector<double> sizes;
    std::vector<float> steps_seen;
    std::vector<std::uint64_t> progress;

    RateControlResult run(const RateBudget& budget) {
        return run_rate_loop(
            budget,
            [&](float step) {
                steps_seen.push_back(step);
                return sizes.at(steps_seen.size() - 1);
            },
            [&](std::uint64_t current) { progress.push_back(current); });
    }
};

// Fills passes entries with size and then overrides the listed indices, e.g. sizes_of(30,
// 500000.0, {{0, 300000.0}}) differs only at pass 0.
std::vector<double> sizes_of(std::size_t passes, double size, std::initializer_list<std::pair<std::size_t, double>> at) {
    std::vector<double> sizes(passes, size);
    for (const auto& [pass, value] : at) sizes[pass] = value;
    return sizes;
}

// The loop over scripted pass sizes: which pass it keeps (its size and the
// step that made it), whether it converged, and the progress it reported
// (each pass, then 30 once more on converging early).
TEST(RateControl, ScriptedPasses) {
    const RateBudget budget = rate_budget(882000, 2, 44100);  // target 350000, tolerance 3500
    std::vector<double> v_shaped;
    // Sizes fall to 400000 at pass 6 and rise again, all above the target, so pass 6 is the
    // smallest.
    for (int p = 0; p < 30; ++p) v_shaped.push_back(400000.0 + 1000.0 * std::abs(p - 6));
    struct Case {
        const char* name;
        std::vector<double> sizes;
        std::size_t kept;
        bool converged;
        int passes;
    };
    // The fourth case keeps pass 2: 330000 is the largest of the fitting passes 200000, 330000 and
    // 320000, and fitting beats the oversized 360000 passes.
    const std::vector<Case> cases{
        {"converges on a pass just below the target", {420000.0, 346600.0}, 1, true, 2},
        {"equal sizes keep the earlier pass", sizes_of(30, 500000.0, {{0, 300000.0}, {1, 300000.0}}), 0, false, 30},
        {"without a fitting pass the smallest is kept with its own step", v_shaped, 6, false, 30},
        {"a fitting pass beats smaller oversized ones and grows towards the target",
         sizes_of(30, 360000.0, {{1, 200000.0}, {2, 330000.0}, {3, 320000.0}}), 2, false, 30},
    };
    for (const Case& c : cases) {
        Scripted script;
        script.sizes = c.sizes;
        const RateControlResult result = script.run(budget);
        EXPECT_EQ(result.converged, c.converged) << c.name;
        EXPECT_EQ(result.passes, c.passes) << c.name;
        ASSERT_EQ(script.steps_seen.size(), static_cast<std::size_t>(c.passes)) << c.name;
        // Every run starts from a step of 10000.
        EXPECT_EQ(script.steps_seen[0], 10000.0f) << c.name;
        EXPECT_EQ(result.size, c.sizes[c.kept]) << c.name;
        // The kept step is the one that produced the kept size, not the last step tried.
        EXPECT_EQ(result.step, script.steps_seen[c.kept]) << c.name;
        std::vector<std::uint64_t> progress;
        for (int p = 1; p <= c.passes; ++p) progress.push_back(static_cast<std::uint64_t>(p));
        // A converged run reports 30 once more after its last pass, so the first case expects 1,
        // 2, 30.
        if (c.converged) progress.push_back(30);
        EXPECT_EQ(script.progress, progress) << c.name;
    }
}

// Feeds slices of at most chunk bytes (the last may be shorter), finishes and takes the output;
// when keep is false the output is cut to compressed_size().
std::vector<std::uint8_t> compress_in_chunks(const std::vector<std::uint8_t>& input, std::size_t chunk,
                                             int level, bool keep) {
    ZstdFrameWriter writer(level, keep);
    for (std::size_t pos = 0; pos < input.size(); pos += chunk) {
        writer.feed({input.data() + pos, std::min(chunk, input.size() - pos)});
    }
    writer.finish();
    std::vector<std::uint8_t> out = writer.take_output();
    if (!keep) out.resize(writer.compressed_size());
    return out;
}

TEST(ZstdPack, FrameDoesNotDependOnChunkingAndCarriesNoChecksumOrDictionary) {
    std::vector<std::uint8_t> input(3'000'000);
    std::mt19937 gen(3);
    std::geometric_distribution<int> small(0.3);
    // Only every fourth byte gets a small geometric value and the rest stay zero.
    for (std::size_t i = 0; i < input.size(); i += 4) input[i] = static_cast<std::uint8_t>(small(gen));

    const std::vector<std::uint8_t> whole = compress_in_chunks(input, input.size(), kSizingLevel, true);
    // 3000000 is not a multiple of 4093, so slices end at uneven boundaries, and the frame must
    // still match the single-slice one byte for byte.
    EXPECT_EQ(compress_in_chunks(input, 4093, kSizingLevel, true), whole);
    // With keep false only the length is compared.
    EXPECT_EQ(compress_in_chunks(input, 1 << 20, kSizingLevel, false).size(), whole.size());

    // Frame header descriptor: bit 2 is the checksum flag, bits 0-1 the
    // dictionary id size.
    ASSERT_GT(whole.size(), 5u);
    EXPECT_EQ(whole[0], 0x28);
    EXPECT_EQ(whole[3], 0xFD);
    EXPECT_EQ(whole[4] & 0x04, 0);
    EXPECT_EQ(whole[4] & 0x03, 0);

    // One byte more than the input, so a decoder producing extra bytes would show up as a size
    // mismatch.
    std::vector<std::uint8_t> back(input.size() + 1);
    const std::size_t n = ZSTD_decompress(back.data(), back.size(), whole.data(), whole.size());
    ASSERT_FALSE(ZSTD_isError(n));
    back.resize(n);
    EXPECT_EQ(back, input);
}

}  // namespace
}  // namespace qib
