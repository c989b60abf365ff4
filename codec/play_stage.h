#pragma once

#include "pcm.h"

namespace qib {

// `qib_codec play` after decoding: plays `pcm` on the default audio output
// until it ends or the user presses Ctrl+C, showing a status line.
void play_stage(PcmBuffer pcm);

}  // namespace qib
