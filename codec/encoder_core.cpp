/*
 * Finishes an encode from a prepared signal. Analysis turns it into coefficients, weight curves
 * are built for its rate, rate control picks a step and the residuals are packed at that step. A
 * record is then filled with the format constants and the values found, written over the output
 * path and summarised. The padded signal and then the coefficients are freed as soon as their last
 * stage is done, so fewer large buffers are held at once.
 */
#include "encoder_core.h"

#include <filesystem>
#include <span>
#include <utility>

#include "abnormal_end.h"
#include "analysis.h"
#include "console.h"
#include "input_path.h"
#include "output_file.h"
#include "rate_control.h"
#include "residual_stream.h"

namespace qib {

void finish_encode(const std::string& input_path, PreparedSignal signal, QibMetadata meta) {
    const std::uint16_t channels = signal.channels;
    // Checked before the padded length is divided by the channel count below.
    if (channels == 0) abnormal_end("cannot encode a signal without channels");

    const std::uint64_t frames = num_frames(signal.padded.size() / channels);
    std::vector<float> coefficients = analyze_signal(signal.padded, channels, signal.rate);
    // The coefficients hold everything later stages need.
    std::vector<float>().swap(signal.padded);

    const WeightCurves curves = build_weight_curves(signal.rate);
    const ResidualSource source{coefficients, &curves, channels, signal.is_mid_side};
    // The source is read once by rate control and again, at the chosen step, by packing.
    const RateControlResult retained = run_rate_control(source, signal.original_len, signal.rate);

    out(" ➔ Final Packing (Zstd Ultra 21)...");
    std::vector<std::uint8_t> payload = pack_residuals(source, retained.step);
    std::vector<float>().swap(coefficients);
    out(" Done.\n");

    QibFile record;
    record.magic = kQibMagic;
    record.version = kQibVersion;
    record.data = std::move(payload);
    record.channels = channels;
    record.rate = signal.rate;
    // One row per channel per frame, with kFrameSize values per row.
    record.shape = {static_cast<std::uint64_t>(channels) * frames, kFrameSize};
    record.scale = retained.step;
    record.meta = std::move(meta);
    record.fidelity = kQibFidelity;
    record.num_frames = frames;
    record.n_size = kFrameSize;
    record.hop = kHop;
    record.weight_mid = curves.mid;
    record.weight_side = curves.side;
    record.pre_emphasis_coef = kPreEmphasisCoef;
    record.is_mid_side = signal.is_mid_side;
    record.original_len = signal.original_len;

    const std::filesystem::path output = qib_output_path(path_from_utf8(input_path));
    // The record is serialised into a file that replaces the output path; a write failure ends
    // abnormally.
    write_file_replacing(output, [&](std::FILE* file) {
        ByteSink sink(file);
        if (const auto error = serialize_qib_file(record, sink)) {
            abnormal_end("cannot write the output file " + display_path(output) + ": " + *error);
        }
    });
    std::error_code error;
    // The size is read back after the write, so the summary shows what is on disk.
    const std::uintmax_t written = std::filesystem::file_size(output, error);
    if (error) abnormal_end("cannot read the length of " + display_path(output) + ": " + error.message());

    const std::string rule = repeat_text("═", 60);
    out("\n" + rule + "\n");
    out("✓ ENCODING SUCCESSFUL (v1.0.0)\n");
    out("  File:    " + display_path(output) + "\n");
    out("  Size:    " + format_size(written) + "\n");
    out(rule + "\n\n");
}

}  // namespace qib
