#pragma once

#include <string>

namespace qib {

// `qib_codec play <file.qib>`: decodes the record into memory and plays it
// on the default audio output.
void play_command(const std::string& input_path);

}  // namespace qib
