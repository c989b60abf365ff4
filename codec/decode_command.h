#pragma once

#include <optional>
#include <string>

namespace qib {

enum class DecodeMode { decode, play };

// `qib_codec decode` and `qib_codec play`: reads a .qib file, decodes it and
// writes a 16-bit WAV file or plays it. `output_path` is used in decode mode
// only ("decoded.wav" when absent).
void decode_or_play_command(const std::string& input_path, DecodeMode mode,
                            const std::optional<std::string>& output_path);

}  // namespace qib
