// The encoder from PCM to a QibFile record: pre-processing, frame analysis,
// weighting, rate control and packing. It prints nothing and writes no file;
// the caller decides where the record goes and how progress is shown.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "lib/pcm.h"
#include "lib/qib_format.h"
#include "lib/rate_control.h"

namespace qib {

enum class EncodePhase {
    analysis,      // the analysis set up (frames are analysed in every pass); one progress report
    rate_control,  // up to 30 sizing passes; one report per pass
    packing,       // the final level-21 packing; no progress reports
};

// What the encoder reports while it runs, on the calling thread. Each
// callback may be empty.
struct EncodeProgress {
    std::function<void(EncodePhase)> started;
    // `current` of `total` units of the phase are done (frames for the
    // analysis, passes for the rate control; the rate control reports
    // total = current = 30 once more when it converges early).
    std::function<void(EncodePhase, std::uint64_t current, std::uint64_t total)> advanced;
    std::function<void(EncodePhase)> finished;
};

// Encodes `pcm` (at least one channel and one sample) with the tags `meta`.
// Its samples become the encoder's working signal: with capacity for
// kMaxPaddingFrames more frames (preprocess.h) they are never copied.
// `pass_timings`, when given, receives one entry per rate-control pass and
// one last entry for the packing.
QibFile encode_pcm(PcmBuffer pcm, QibMetadata meta, const EncodeProgress& progress = {},
                   std::vector<PassTiming>* pass_timings = nullptr);

}  // namespace qib
