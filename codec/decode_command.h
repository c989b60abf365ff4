#pragma once

#include <optional>
#include <string>

#include "base/result.h"

namespace qib {

// `qib_codec decode <file.qib> [out.wav]`: decodes the record into a 16-bit
// WAV file, "decoded.wav" in the working directory when no name is given.
// Fails with not_found, or as the record turns out unreadable or damaged; no
// file is left behind then.
Result<void> decode_command(const std::string& input_path, const std::optional<std::string>& output_path);

}  // namespace qib
