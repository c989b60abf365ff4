// The commands' output paths: where encode writes, and the refusal to write
// over the input. (The writing itself goes through a ReplacingFile,
// platform/replacing_file.h.)
#pragma once

#include <filesystem>
#include <string>

namespace qib {

// The input path with its extension replaced by "qib", or ".qib" appended
// when it has none ("song.flac" -> "song.qib", "song" -> "song.qib").
std::filesystem::path qib_output_path(const std::filesystem::path& input);

// True when writing `output` would overwrite `input` itself: the same path,
// a hard link to it, or a symbolic link leading to it. False when either
// does not exist.
bool is_same_file(const std::filesystem::path& input, const std::filesystem::path& output);

// Ends abnormally when `output` is the file `input` itself, before anything
// has been written.
void refuse_output_over_input(const std::filesystem::path& input, const std::filesystem::path& output);

// The platform's display form of a path, as UTF-8.
std::string display_path(const std::filesystem::path& path);

}  // namespace qib
