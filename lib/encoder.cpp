/*
 * Turns a PCM buffer into a QibFile record. It pads the samples in place and pre-processes them,
 * then decides between mid/side and separate channels. It sets up frame analysis over that signal
 * and runs rate control to find a quantisation step. It packs the residuals with that step, frees
 * the signal, and fills in the record's fields. Progress callbacks fire in the order analysis,
 * rate control, packing, each started and finished around its work.
 */
#include "lib/encoder.h"

#include <cassert>
#include <utility>

#include "lib/analysis.h"
#include "lib/preprocess.h"
#include "lib/residual_stream.h"

namespace qib {

namespace {

// The padded, pre-emphasised, transient-lifted signal, with the stereo
// decision made. It is the only copy of the recording the encoder keeps:
// every pass analyses its frames again.
struct PreparedSignal {
    std::vector<float> padded;  // interleaved; pre-roll, input, zero tail
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    bool is_mid_side = false;
    std::uint64_t original_len = 0;  // interleaved samples of the input
};

PreparedSignal prepare_signal(PcmBuffer pcm) {
    PreparedSignal signal;
    signal.channels = pcm.channels;
    signal.rate = pcm.rate;
    signal.original_len = pcm.samples.size();
    // The samples are moved rather than copied, and pad_signal then grows this same vector.
    signal.padded = std::move(pcm.samples);
    pad_signal(signal.padded, signal.channels);

    apply_pre_emphasis(signal.padded, signal.channels);
    apply_transient_lift(signal.padded);
    // The stereo choice is made on the padded, pre-emphasised, lifted signal, after both steps
    // have changed it.
    signal.is_mid_side = choose_mid_side(signal.padded, signal.channels);
    return signal;
}

void report(const std::function<void(EncodePhase)>& callback, EncodePhase phase) {
    if (callback) callback(phase);
}

}  // namespace

QibFile encode_pcm(PcmBuffer pcm, QibMetadata meta, const EncodeProgress& progress,
                   std::vector<PassTiming>* pass_timings) {
    assert(pcm.channels > 0 && !pcm.samples.empty());
    PreparedSignal signal = prepare_signal(std::move(pcm));
    const std::uint16_t channels = signal.channels;
    // Frames are counted from the per-channel length of the padded signal: 20000 interleaved
    // stereo samples give num_frames(10000).
    const std::uint64_t frames = num_frames(signal.padded.size() / channels);

    // The frames are analysed inside every pass; this phase only sets the
    // analysis up.
    report(progress.started, EncodePhase::analysis);
    const DctIv dct(kFrameSize);
    const AnalysisInput analysis{signal.padded, channels, signal.rate, sine_window(kFrameSize), &dct};
    // Reported complete at once, frames of frames, because the frames themselves are analysed
    // inside each rate-control pass.
    if (progress.advanced) progress.advanced(EncodePhase::analysis, frames, frames);
    report(progress.finished, EncodePhase::analysis);

    const WeightCurves curves = build_weight_curves(signal.rate);
    // The same source feeds both rate control and packing, so both analyse the same frames with
    // the same curves.
    const ResidualSource source{analysed_frames(analysis), frames, &curves, channels, signal.is_mid_side};
    report(progress.started, EncodePhase::rate_control);
    const auto pass_done = [&](std::uint64_t pass) {
        if (progress.advanced) progress.advanced(EncodePhase::rate_control, pass, kMaxPasses);
    };
    const RateControlResult retained =
        run_rate_control(source, signal.original_len, signal.rate, pass_done, pass_timings);
    report(progress.finished, EncodePhase::rate_control);

    report(progress.started, EncodePhase::packing);
    PassTiming packing;
    // The packing uses the step that rate control retained.
    std::vector<std::uint8_t> payload = pack_residuals(source, retained.step, &packing);
    if (pass_timings != nullptr) pass_timings->push_back(packing);
    // Swapping with an empty vector frees the padded buffer's memory, which clear would keep. This
    // must come after packing, since analysis reads signal.padded.
    std::vector<float>().swap(signal.padded);
    report(progress.finished, EncodePhase::packing);

    QibFile record;
    record.magic = kQibMagic;
    record.version = kQibVersion;
    record.data = std::move(payload);
    record.channels = channels;
    record.rate = signal.rate;
    // Rows are channels times frames, each row kFrameSize values wide: 2 channels and 100 frames
    // give 200 rows.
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
    // This is the interleaved length of the input before padding, not of the padded signal.
    record.original_len = signal.original_len;
    return record;
}

}  // namespace qib
