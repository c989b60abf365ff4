/*
 * Runs the encode command in a fixed order. The input must exist and must not carry a lossy
 * extension, and the output file is created before any long work starts. The opened input is then
 * decoded with the banner and input line printed, and its tags are read and merged with the
 * command-line overrides. Finally the encoded record is written into the output, committed over
 * the target path and summarised. not_found, lossy_input and decoding errors come back as results;
 * file-system failures end abnormally.
 */
#include "codec/encode_command.h"

#include <array>
#include <chrono>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include "codec/abnormal_end.h"
#include "codec/console.h"
#include "lib/encoder.h"
#include "codec/input_decoding.h"
#include "codec/input_path.h"
#include "codec/input_tags.h"
#include "platform/input_file.h"
#include "codec/output_file.h"
#include "platform/replacing_file.h"
#include "lib/preprocess.h"

namespace qib {

namespace {

// Extensions are compared after ascii_lower, so these are written in lower case.
constexpr std::array<std::string_view, 4> kLosslessExtensions{"wav", "aif", "flac", "aiff"};
constexpr std::array<std::string_view, 6> kLossyExtensions{"mp3", "ogg", "m4a", "aac", "wma", "opus"};

template <std::size_t N>
bool is_one_of(const std::string& word, const std::array<std::string_view, N>& words) {
    for (std::string_view w : words) {
        if (word == w) return true;
    }
    return false;
}

// Refuses a lossy input by its extension; warns of an extension it does not
// know.
Result<void> accept_extension(const std::filesystem::path& path) {
    const auto extension = path_extension(path);
    // A path with no extension is accepted without a warning.
    if (!extension) return {};
    const std::string lower = ascii_lower(*extension);
    if (is_one_of(lower, kLosslessExtensions)) return {};
    if (is_one_of(lower, kLossyExtensions)) return fail(ErrorKind::lossy_input, lower);
    // Any other extension only warns; decoding then fails with unknown_format if it cannot read
    // the data.
    out("⚠️ Warning: Unknown format.\n");
    return {};
}

// The decoded input of the opened `file`; fails with unknown_format or
// no_samples.
Result<PcmBuffer> decode_input(const std::filesystem::path& path, std::FILE* file) {
    const Result<std::uint64_t> length = opened_file_length(file);
    // This check runs before the banner, so a failure here prints nothing of the command first.
    if (!length) abnormal_end("cannot read the length of the input: " + length.error().detail);

    print_banner();
    const auto name = final_component(path);
    if (!name) abnormal_end("the input path has no file name");
    out("📂 Input: " + *name + " (" + format_size(*length) + ")\n");

    // Room for the encoder's padding, which then needs no second copy.
    auto pcm = decode_input_pcm(file, [] {
        // A tag reader that cannot be opened is reported before the long
        // decoding, not after it.
        load_tag_reader_module();
        out(" ➔ Decoding PCM...");
    }, kMaxPaddingFrames);
    // A decoding failure returns before the " Done." line is printed.
    if (!pcm) return pcm;
    out(" Done. (" + std::to_string(pcm->rate) + "Hz, " + std::to_string(pcm->channels) + "ch)\n");
    // An empty result is caught only after the rate and channel line has been printed.
    if (pcm->samples.empty()) return fail(ErrorKind::no_samples, "the input holds no samples");
    return pcm;
}

// Prints the encoder's progress as the console's progress lines.
EncodeProgress console_progress() {
    // The start time sits behind a shared_ptr so the started and advanced callbacks, each holding
    // a copy of the pointer, see the same time point.
    auto start = std::make_shared<std::chrono::steady_clock::time_point>();
    EncodeProgress progress;
    // Each phase start resets the clock, so the elapsed time given to print_progress counts from
    // the current phase; only packing prints a label here.
    progress.started = [start](EncodePhase phase) {
        *start = std::chrono::steady_clock::now();
        if (phase == EncodePhase::packing) out(" ➔ Final Packing (Zstd Ultra 21)...");
    };
    progress.advanced = [start](EncodePhase phase, std::uint64_t current, std::uint64_t total) {
        // Every phase other than analysis is shown as "Optimizing".
        print_progress(phase == EncodePhase::analysis ? "Analyzing" : "Optimizing", current, total, *start);
    };
    // Packing closes its label line with " Done."; other phases close the progress line with a
    // bare newline.
    progress.finished = [](EncodePhase phase) { out(phase == EncodePhase::packing ? " Done.\n" : "\n"); };
    return progress;
}

// Writes the record into `output`, moves it over `output_path` and prints
// the summary.
void write_encoded(ReplacingFile& output, const std::filesystem::path& output_path, const QibFile& record) {
    ByteSink sink(output.file());
    // Serialisation writes through the handle of the file that has not yet been committed.
    if (const Result<void> written = serialize_qib_file(record, sink); !written) {
        abnormal_end("cannot write the output file " + display_path(output_path) + ": " + written.error().detail);
    }
    if (const Result<void> committed = output.commit(); !committed) abnormal_end(committed.error().detail);
    std::error_code error;
    // The size is read from the path after the commit, so the summary reports the file as it lies
    // on disk.
    const std::uintmax_t written = std::filesystem::file_size(output_path, error);
    if (error) abnormal_end("cannot read the length of " + display_path(output_path) + ": " + error.message());

    const std::string rule = repeat_text("═", 60);
    out("\n" + rule + "\n");
    out("✓ ENCODING SUCCESSFUL (v1.0.0)\n");
    out("  File:    " + display_path(output_path) + "\n");
    out("  Size:    " + format_size(written) + "\n");
    out(rule + "\n\n");
}

}  // namespace

Result<void> encode_command(const std::string& input_path, QibMetadata overrides) {
    const std::filesystem::path path = path_from_utf8(input_path);
    std::error_code missing;
    const auto status = std::filesystem::status(path, missing);
    // An error from status is treated the same as a missing path.
    if (missing || status.type() == std::filesystem::file_type::not_found) {
        return fail(ErrorKind::not_found, "no file " + input_path);
    }
    if (Result<void> accepted = accept_extension(path); !accepted) return accepted;

    const std::filesystem::path output_path = qib_output_path(path);
    refuse_output_over_input(path, output_path);
    Result<FileHandle> input = open_file_for_reading(path);
    // The input is opened before the output is created, so an unreadable input ends the run
    // without creating an output file.
    if (!input) abnormal_end("File error: " + input.error().detail);
    // The output exists before the long work starts, so that a folder that
    // cannot take it is reported at once.
    ReplacingFile output;
    if (const Result<void> created = output.create(output_path); !created) abnormal_end(created.error().detail);

    Result<PcmBuffer> pcm = decode_input(path, input->get());
    input->reset();
    if (!pcm) return fail(std::move(pcm).error());

    QibMetadata meta = read_input_tags(path);
    apply_tag_overrides(meta, std::move(overrides));

    // The samples and tags are moved into the encoder, which reports its phases through the
    // console callbacks.
    const QibFile record = encode_pcm(std::move(*pcm), std::move(meta), console_progress());
    *pcm = PcmBuffer();
    write_encoded(output, output_path, record);
    return {};
}

}  // namespace qib
