#include "play_command.h"

#include <utility>

#include "console.h"
#include "decode_start.h"
#include "play_stage.h"

namespace qib {

void play_command(const std::string& input_path) {
    std::unique_ptr<StartedDecode> decode = start_decode(input_path, "📂 PLAYING...\n");
    if (!decode) return;
    refuse_unplayable_rate(decode->loaded.record.rate);

    // The rest of the payload streams through synthesis and the filters into
    // one buffer: playback needs the whole track.
    out(" ➔ Synthesis (Multi-Core)...");
    flush_out();
    Result<PcmBuffer> pcm = collect_samples(decode->stream, decode->loaded.record, decode->loaded.layout);
    if (!pcm) {
        out("\nInvalid File\n");
        return;
    }
    out(" OK\n");
    flush_out();
    decode.reset();
    play_stage(std::move(*pcm));
}

}  // namespace qib
