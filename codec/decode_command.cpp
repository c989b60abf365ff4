#include "codec/decode_command.h"

#include <memory>
#include <span>

#include "codec/abnormal_end.h"
#include "codec/console.h"
#include "codec/decode_start.h"
#include "codec/output_file.h"
#include "platform/paths.h"
#include "codec/wav_writer.h"

namespace qib {

namespace {

constexpr const char* kDefaultOutputName = "decoded.wav";

// Decodes the record into `writer`, whose file has been created, as the
// samples are finished, so the decoded audio is never held whole. The
// synthesis message closes once the payload has been decoded to its end; the
// file takes its name only after that, complete. Fails when the payload
// turns out damaged part-way: no file is left behind.
Result<void> decode_to_wav(StartedDecode& decode, WavWriter& writer, const std::string& name) {
    Result<void> decoded = decode.stream.run(kWavSampleEncoding, [&](std::span<const std::byte> samples) {
        if (Result<void> written = writer.write_encoded(samples); !written) abnormal_end(written.error().detail);
    });
    if (!decoded) return decoded;
    out(" OK\n");
    flush_out();
    if (Result<void> finished = writer.finish(); !finished) abnormal_end(finished.error().detail);
    out("✓ Saved WAV: " + name + "\n");
    return {};
}

}  // namespace

Result<void> decode_command(const std::string& input_path, const std::optional<std::string>& output_path) {
    const std::string name = output_path.value_or(kDefaultOutputName);
    refuse_output_over_input(path_from_utf8(input_path), path_from_utf8(name));
    Result<std::unique_ptr<StartedDecode>> started = start_decode(input_path, "📂 DECODING...\n");
    if (!started) return fail(std::move(started).error());
    StartedDecode& decode = **started;

    // The output, with its header, exists before the long work starts: a
    // folder that cannot take it, or a recording that no WAV header can
    // describe, is reported at once.
    const QibFile& record = decode.loaded.record;
    WavWriter writer;
    if (Result<void> created = writer.create(path_from_utf8(name), record.channels, record.rate,
                                             decode.loaded.layout.kept_samples);
        !created) {
        abnormal_end(created.error().detail);
    }

    // The rest of the payload streams through synthesis and the filters
    // into the WAV file.
    out(" ➔ Synthesis (Multi-Core)...");
    flush_out();
    return decode_to_wav(decode, writer, name);
}

}  // namespace qib
