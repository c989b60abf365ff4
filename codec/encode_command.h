#pragma once

#include <string>

#include "qib_format.h"

namespace qib {

// `qib_codec encode`: reads a lossless recording and writes a .qib file
// beside it. `overrides` holds the tag options of the command line.
void encode_command(const std::string& input_path, QibMetadata overrides);

}  // namespace qib
