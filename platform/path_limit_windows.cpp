#include "platform/path_limit.h"

namespace qib {

// A character outside the Basic Multilingual Plane takes two units and four
// bytes, so three bytes a unit bounds every path.
std::size_t longest_path_utf8_bytes() { return std::size_t{32767} * 3; }

// NTFS, ReFS, exFAT and FAT's long names all stop at 255 units.
std::size_t longest_name_units(const std::filesystem::path&) { return 255; }

}  // namespace qib
