#include "codec/play_command.h"

#include <utility>

#include "codec/console.h"
#include "codec/decode_start.h"
#include "codec/play_stage.h"

namespace qib {

Result<void> play_command(const std::string& input_path) {
    Result<std::unique_ptr<StartedDecode>> started = start_decode(input_path, "📂 PLAYING...\n");
    if (!started) return fail(std::move(started).error());
    std::unique_ptr<StartedDecode> decode = std::move(*started);
    refuse_unplayable_rate(decode->loaded.record.rate);

    // The rest of the payload streams through synthesis and the filters into
    // one buffer: playback needs the whole track.
    out(" ➔ Synthesis (Multi-Core)...");
    flush_out();
    Result<PcmBuffer> pcm = collect_samples(decode->stream, decode->loaded.record, decode->loaded.layout);
    if (!pcm) return fail(std::move(pcm).error());
    out(" OK\n");
    flush_out();
    decode.reset();
    return play_stage(std::move(*pcm));
}

}  // namespace qib
