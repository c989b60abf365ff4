// The pieces of an input path that the encoder looks at, with the path given
// as UTF-8 text on the command line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/paths.h"

namespace qib {

// The last file-name component: "." components and trailing separators are
// skipped; none when the path ends in ".." or has no name at all ("/", ".").
std::optional<std::string> final_component(const std::filesystem::path& path);

// The text after the last dot of the final component, as written. None when
// the component has no dot or its only dot is its first character; a name
// ending in a dot has the empty extension.
std::optional<std::string> path_extension(const std::filesystem::path& path);

std::string ascii_lower(std::string text);

}  // namespace qib
