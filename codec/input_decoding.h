// Decoding a whole input recording (WAV, FLAC, AIFF and whatever else
// libsndfile reads) into interleaved 32-bit floats at full scale +-1.0.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>

#include "lib/pcm.h"
#include "base/result.h"

namespace qib {

// Reads `file` from its current position to the end. The format is decided by
// the content alone, never by a file name. Fails with unknown_format when
// libsndfile recognises no format; otherwise calls `on_decoding_starts` once
// and returns every frame it could read. A read failure part-way ends
// decoding quietly and keeps the frames read before it. Rate and channels stay 0 when no frame was
// read. Samples are not clamped (a float file may hold values beyond +-1).
// The caller keeps ownership of `file`; it is left open. The samples have
// capacity for `spare_frames` more frames, to grow into without a copy.
Result<PcmBuffer> decode_input_pcm(std::FILE* file, const std::function<void()>& on_decoding_starts,
                                   std::size_t spare_frames = 0);

}  // namespace qib
