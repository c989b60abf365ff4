#include "decode_command.h"

#include <memory>
#include <span>

#include "abnormal_end.h"
#include "console.h"
#include "decode_start.h"
#include "platform/paths.h"
#include "wav_writer.h"

namespace qib {

namespace {

constexpr const char* kDefaultOutputName = "decoded.wav";

// Decodes the record into the WAV file `name` as the samples are finished,
// so the decoded audio is never held whole. The synthesis message closes
// once the payload has been decoded to its end; the file takes the name
// only after that, complete. false when the payload turns out damaged part-way:
// no file is left behind.
bool decode_to_wav(StartedDecode& decode, const std::string& name) {
    const QibFile& record = decode.loaded.record;
    WavWriter writer;
    std::optional<std::string> create_error = writer.create(path_from_utf8(name), record.channels, record.rate,
                                                            decode.loaded.layout.kept_samples);
    bool ok = false;
    if (create_error) {
        // Nowhere to write: still decode to the end, so that a damaged
        // payload is reported as such, and fail only after that.
        ok = decode.stream.run([](std::span<const float>) {});
    } else {
        ok = decode.stream.run([&](std::span<const float> samples) {
            if (auto error = writer.write(samples)) abnormal_end(*error);
        });
    }
    if (!ok) return false;
    out(" OK\n");
    flush_out();
    if (create_error) abnormal_end(*create_error);
    if (auto error = writer.finish()) abnormal_end(*error);
    out("✓ Saved WAV: " + name + "\n");
    return true;
}

}  // namespace

void decode_command(const std::string& input_path, const std::optional<std::string>& output_path) {
    std::unique_ptr<StartedDecode> decode = start_decode(input_path, "📂 DECODING...\n");
    if (!decode) return;

    // The rest of the payload streams through synthesis and the filters
    // into the WAV file.
    out(" ➔ Synthesis (Multi-Core)...");
    flush_out();
    if (!decode_to_wav(*decode, output_path.value_or(kDefaultOutputName))) out("\nInvalid File\n");
}

}  // namespace qib
