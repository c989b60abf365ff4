#include "play_stage.h"

#include "abnormal_end.h"

namespace qib {

void play_stage(PcmBuffer) { abnormal_end("playback is not available yet"); }

}  // namespace qib
