/*
 * Splits an input path into what the encoder inspects: the last real name component, its
 * extension, and an ASCII-only lower-casing for comparing extensions.
 */
#include "codec/input_path.h"

namespace qib {

std::optional<std::string> final_component(const std::filesystem::path& path) {
    std::optional<std::filesystem::path> last;
    // relative_path drops any root, so "/" gives no part; a trailing separator gives an empty
    // part, skipped here.
    for (const auto& part : path.relative_path()) {
        if (part.empty() || part == ".") continue;
        last = part;
    }
    if (!last || *last == "..") return std::nullopt;
    return path_to_utf8(*last);
}

std::optional<std::string> path_extension(const std::filesystem::path& path) {
    const auto name = final_component(path);
    if (!name) return std::nullopt;
    const auto dot = name->rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name->substr(dot + 1);
}

std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace qib
