// Paths given as UTF-8 text (on the command line, in a playlist) and back.
#pragma once

#include <filesystem>
#include <string>

namespace qib {

// A path from UTF-8 text (wide on Windows, bytes unchanged elsewhere).
std::filesystem::path path_from_utf8(const std::string& text);
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace qib
