#pragma once

#include <string>

#include "base/result.h"

namespace qib {

// `qib_codec play <file.qib>`: decodes the record into memory and plays it
// on the default audio output. Fails with not_found, or as the record turns
// out unreadable, damaged or too large to play.
Result<void> play_command(const std::string& input_path);

}  // namespace qib
