// The tags of an encoder input, read with TagLib in the tag reader module
// (tag_reader.h), and the command line's tag options laid over them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "lib/qib_format.h"

namespace qib {

// Opens the tag reader module beside the program, once per process; a module
// that cannot be opened ends the command abnormally. `read_input_tags` opens
// it on first use; `encode` opens it before the long decoding of its input.
void load_tag_reader_module();

// Reads the primary tag of `path`: ID3v2 for WAV (.wav, .wave) and AIFF
// (.aiff, .aif, .aifc, .afc), Vorbis comments for FLAC (.flac). The type comes
// from the lower-cased extension alone; other extensions, unreadable files and
// files without that tag give the empty record. Other tags (RIFF INFO, ID3v1,
// ...) are never used. `comment` is never filled from the file.
QibMetadata read_input_tags(const std::filesystem::path& path);

// Every field present in `overrides` replaces the file's value; has_picture
// always stays as read from the file.
void apply_tag_overrides(QibMetadata& meta, QibMetadata overrides);

// The year of a year or date text: after leading white space, exactly four
// decimal digits, written back without leading zeros ("0987" -> "987").
std::optional<std::string> year_from_date_text(const std::string& text);

}  // namespace qib
