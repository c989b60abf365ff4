// Native file dialogs: open one file, open several, save one. Each shows one
// filter (a label and extensions without dots, the first also being the
// default extension) and no title, starting folder or proposed name.
//
// GUI thread only. Each call blocks until the user closes the dialog and
// gives the chosen path or paths, or nothing when the user cancels. A dialog
// that cannot be shown (no display, the toolkit failing to start) counts as
// cancelled.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qib {

struct FileFilter {
    std::string label;                    // UTF-8, e.g. "Playlist"
    std::vector<std::string> extensions;  // e.g. {"m3u", "m3u8"}; matched in any case
};

std::optional<std::filesystem::path> open_file_dialog(const FileFilter& filter);

// Empty when cancelled.
std::vector<std::filesystem::path> open_files_dialog(const FileFilter& filter);

// A name typed without an extension gets the filter's first one. The path
// given never names an existing file that the user did not confirm to
// replace under that very name: where the completed name is taken, the
// dialog shows again with it.
std::optional<std::filesystem::path> save_file_dialog(const FileFilter& filter);

}  // namespace qib
