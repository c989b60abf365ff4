#include "decode_command.h"

#include <cstdio>
#include <filesystem>
#include <utility>
#include <variant>

#include "abnormal_end.h"
#include "console.h"
#include "decoder.h"
#include "input_path.h"
#include "platform/input_file.h"
#include "play_stage.h"
#include "qib_format.h"
#include "record_checks.h"
#include "wav_writer.h"

namespace qib {

namespace {

constexpr std::size_t kReadBufferBytes = std::size_t{1} << 20;
constexpr const char* kDefaultOutputName = "decoded.wav";

FileHandle open_input(const std::filesystem::path& path) {
    std::error_code error;
    // stdio opens a folder for reading on some systems; it is no record.
    if (std::filesystem::is_directory(path, error)) {
        abnormal_end("cannot open " + path_to_utf8(path) + ": is a directory");
    }
    FileHandle file = open_file_for_reading(path, error);
    if (!file) abnormal_end("cannot open " + path_to_utf8(path) + ": " + error.message());
    return file;
}

void print_tag(const char* label, const std::optional<std::string>& value) {
    out(label);
    out(value ? *value : "?");
    out("\n");
}

// Decodes the record into the WAV file `name` as the samples are finished,
// so the decoded audio is never held whole. The synthesis message closes
// once the payload has been decoded to its end; the file takes the name
// only after that, complete. false when the payload turns out damaged part-way:
// no file is left behind.
bool decode_to_wav(DecodeStream& stream, const QibFile& record, const DecodeLayout& layout,
                   const std::string& name) {
    WavWriter writer;
    std::optional<std::string> create_error =
        writer.create(path_from_utf8(name), record.channels, record.rate, layout.kept_samples);
    bool ok = false;
    if (create_error) {
        // Nowhere to write: still decode to the end, so that a damaged
        // payload is reported as such, and fail only after that.
        ok = stream.run([](std::span<const float>) {});
    } else {
        ok = stream.run([&](std::span<const float> samples) {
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

void decode_or_play_command(const std::string& input_path, DecodeMode mode,
                            const std::optional<std::string>& output_path) {
    const std::filesystem::path path = path_from_utf8(input_path);
    std::error_code ec;
    std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        out("File not found\n");
        return;
    }
    print_banner();
    out(mode == DecodeMode::decode ? "📂 DECODING...\n" : "📂 PLAYING...\n");

    QibFile record;
    {
        FileHandle file = open_input(path);
        BufferedSource source(file.get(), kReadBufferBytes);
        ReadResult<QibFile> read = deserialize_qib_file(source);
        if (std::holds_alternative<ReadError>(read)) {
            out("Invalid File\n");
            return;
        }
        record = std::move(std::get<QibFile>(read));
    }
    std::optional<DecodeLayout> layout = check_record(record, machine_decode_limits());
    if (!layout) {
        out("Invalid File\n");
        return;
    }

    print_tag("  Title:  ", record.meta.title);
    print_tag("  Artist: ", record.meta.artist);

    // Buffering: the payload's start is unpacked (for a short payload, all
    // of it) and checked.
    out(" ➔ Buffering...");
    flush_out();
    DecodeStream stream(record, *layout);
    if (!stream.start()) {
        out("\nInvalid File\n");
        return;
    }
    out(" OK\n");

    // Synthesis: the rest streams through dequantisation, synthesis, the
    // overlap-add and the filters into the WAV file or the play buffer.
    out(" ➔ Synthesis (Multi-Core)...");
    flush_out();
    if (mode == DecodeMode::play) {
        std::optional<PcmBuffer> pcm = collect_samples(stream, record, *layout);
        if (!pcm) {
            out("\nInvalid File\n");
            return;
        }
        out(" OK\n");
        flush_out();
        play_stage(std::move(*pcm));
        return;
    }
    if (!decode_to_wav(stream, record, *layout, output_path.value_or(kDefaultOutputName))) {
        out("\nInvalid File\n");
    }
}

}  // namespace qib
