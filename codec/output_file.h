// Writing the encoder's output file safely: the bytes go to a temporary file
// in the target's folder, which replaces the target only once it is complete.
// A failure removes the temporary file and leaves an earlier target as it was.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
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

// Calls `write(file)` on a fresh temporary file beside `target`, flushes and
// closes it, then renames it over `target`. `write` reports failure by
// throwing. Any failure (including one thrown by `write`) removes the
// temporary file and ends abnormally (an exception thrown by `write` passes
// through after the clean-up); `target` is then untouched.
void write_file_replacing(const std::filesystem::path& target,
                          const std::function<void(std::FILE* file)>& write);

// The platform's display form of a path, as UTF-8.
std::string display_path(const std::filesystem::path& path);

}  // namespace qib
