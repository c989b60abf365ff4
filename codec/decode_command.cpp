#include "decode_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>
#include <variant>

#include "abnormal_end.h"
#include "console.h"
#include "decoder.h"
#include "play_stage.h"
#include "qib_format.h"
#include "record_checks.h"
#include "wav_writer.h"

namespace qib {

namespace {

constexpr std::size_t kReadBufferBytes = std::size_t{1} << 20;
constexpr const char* kDefaultOutputName = "decoded.wav";

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

FileHandle open_input(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) abnormal_end("cannot open " + path + ": is a directory");
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) abnormal_end("cannot open " + path + ": " + std::strerror(errno));
    return FileHandle(file);
}

void print_tag(const char* label, const std::optional<std::string>& value) {
    out(label);
    out(value ? *value : "?");
    out("\n");
}

// The finished samples go straight into the WAV file as they come out of
// the overlap-add, so the decoded audio is never held whole; the file is
// only announced once it is complete.
void decode_to_wav(DecodedRows rows, const QibFile& record, const std::string& name) {
    WavWriter writer;
    if (auto error = writer.create(name, record.channels, record.rate)) abnormal_end(*error);
    assemble_output(std::move(rows), record, [&](std::span<const float> samples) {
        if (auto error = writer.write(samples)) abnormal_end(*error);
    });
    if (auto error = writer.finish()) abnormal_end(*error);
    out("✓ Saved WAV: " + name + "\n");
}

}  // namespace

void decode_or_play_command(const std::string& input_path, DecodeMode mode,
                            const std::optional<std::string>& output_path) {
    std::error_code ec;
    std::filesystem::file_status status = std::filesystem::status(input_path, ec);
    if (ec || !std::filesystem::exists(status)) {
        out("File not found\n");
        return;
    }
    print_banner();
    out(mode == DecodeMode::decode ? "📂 DECODING...\n" : "📂 PLAYING...\n");

    QibFile record;
    {
        FileHandle file = open_input(input_path);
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

    out(" ➔ Buffering...");
    flush_out();
    std::optional<DecodedRows> rows = unpack_rows(record, *layout);
    if (!rows) {
        out("\nInvalid File\n");
        return;
    }
    record.data = {};  // the packed payload is not needed again
    out(" OK\n");

    out(" ➔ Synthesis (Multi-Core)...");
    flush_out();
    synthesize_rows(*rows, record);
    out(" OK\n");
    flush_out();

    if (mode == DecodeMode::play) {
        play_stage(assemble_output(std::move(*rows), record));
        return;
    }
    decode_to_wav(std::move(*rows), record, output_path.value_or(kDefaultOutputName));
}

}  // namespace qib
