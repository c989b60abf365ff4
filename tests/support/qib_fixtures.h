// .qib files for tests: records written by the real writer, either encoded
// from a tone by the real encoder or built field by field.
#pragma once

#include <filesystem>

#include "qib_format.h"

namespace qib::test {

void write_qib_file(const std::filesystem::path& path, const QibFile& record);

// A stereo 44.1 kHz sine of `seconds`, encoded with the tags `meta`.
QibFile encode_tone(double seconds, QibMetadata meta = {});

}  // namespace qib::test
