/*
 * Both entry points return a DecodeFileError without reading the record or the path.
 */
#include "player/decode_file.h"

namespace qib {

DecodeFileResult decode_record(const QibFile&) { return DecodeFileError{"not yet"}; }

DecodeFileResult decode_file(const std::filesystem::path&) { return DecodeFileError{"not yet"}; }

}  // namespace qib
