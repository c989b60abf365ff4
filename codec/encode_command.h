#pragma once

#include <string>

#include "base/result.h"
#include "lib/qib_format.h"

namespace qib {

// `qib_codec encode`: reads a lossless recording and writes a .qib file
// beside it. `overrides` holds the tag options of the command line. Fails
// with not_found, lossy_input, unknown_format or no_samples, leaving no file
// behind.
Result<void> encode_command(const std::string& input_path, QibMetadata overrides);

}  // namespace qib
