#include "encode_command.h"

#include <array>
#include <string_view>
#include <system_error>
#include <utility>

#include "abnormal_end.h"
#include "console.h"
#include "encoder_core.h"
#include "input_decoding.h"
#include "input_path.h"
#include "input_tags.h"
#include "platform/input_file.h"
#include "preprocess.h"

namespace qib {

namespace {

constexpr std::array<std::string_view, 4> kLosslessExtensions{"wav", "aif", "flac", "aiff"};
constexpr std::array<std::string_view, 6> kLossyExtensions{"mp3", "ogg", "m4a", "aac", "wma", "opus"};

template <std::size_t N>
bool is_one_of(const std::string& word, const std::array<std::string_view, N>& words) {
    for (std::string_view w : words) {
        if (word == w) return true;
    }
    return false;
}

// Prints the refusal or warning for the input's extension; false when the
// input must not be encoded.
bool accept_extension(const std::filesystem::path& path) {
    const auto extension = path_extension(path);
    if (!extension) return true;
    const std::string lower = ascii_lower(*extension);
    if (is_one_of(lower, kLosslessExtensions)) return true;
    if (is_one_of(lower, kLossyExtensions)) {
        out("\n⛔ ERROR: Lossy format detected (." + lower + ")!\n");
        out("   QIB is designed for lossless sources only.\n");
        out("   Please use WAV, FLAC or AIFF inputs.\n");
        return false;
    }
    out("⚠️ Warning: Unknown format.\n");
    return true;
}

// The decoded input, or nothing when the command has already said why not.
std::optional<PcmBuffer> decode_input(const std::filesystem::path& path) {
    std::error_code error;
    FileHandle file = open_file_for_reading(path, error);
    if (!file) abnormal_end("File error: " + error.message());
    const auto length = opened_file_length(file.get(), error);
    if (!length) abnormal_end("cannot read the length of the input: " + error.message());

    print_banner();
    const auto name = final_component(path);
    if (!name) abnormal_end("the input path has no file name");
    out("📂 Input: " + *name + " (" + format_size(*length) + ")\n");

    auto pcm = decode_input_pcm(file.get(), [] { out(" ➔ Decoding PCM..."); });
    if (!pcm) {
        out("✗ Format Error\n");
        return std::nullopt;
    }
    out(" Done. (" + std::to_string(pcm->rate) + "Hz, " + std::to_string(pcm->channels) + "ch)\n");
    if (pcm->samples.empty()) {
        out("No samples.\n");
        return std::nullopt;
    }
    return pcm;
}

// Pads and filters the decoded input; the input's memory is released as soon
// as the padded copy exists.
PreparedSignal prepare_signal(PcmBuffer pcm) {
    PreparedSignal signal;
    signal.channels = pcm.channels;
    signal.rate = pcm.rate;
    signal.original_len = pcm.samples.size();
    signal.padded = pad_signal(pcm.samples, pcm.channels);
    std::vector<float>().swap(pcm.samples);

    apply_pre_emphasis(signal.padded, signal.channels);
    apply_transient_lift(signal.padded);
    signal.is_mid_side = choose_mid_side(signal.padded, signal.channels);
    return signal;
}

}  // namespace

void encode_command(const std::string& input_path, QibMetadata overrides) {
    const std::filesystem::path path = path_from_utf8(input_path);
    std::error_code missing;
    const auto status = std::filesystem::status(path, missing);
    if (missing || status.type() == std::filesystem::file_type::not_found) {
        out("✗ File not found\n");
        return;
    }
    if (!accept_extension(path)) return;

    std::optional<PcmBuffer> pcm = decode_input(path);
    if (!pcm) return;

    QibMetadata meta = read_input_tags(path);
    apply_tag_overrides(meta, std::move(overrides));

    PreparedSignal signal = prepare_signal(std::move(*pcm));
    pcm.reset();
    finish_encode(input_path, std::move(signal), std::move(meta));
}

}  // namespace qib
