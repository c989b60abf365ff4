#include "platform/file_dialogs.h"

#include <system_error>
#include <utility>

#include "platform/file_dialog_run.h"

namespace qib {

namespace {

std::optional<std::filesystem::path> first_of(std::vector<std::filesystem::path> paths) {
    if (paths.empty()) return std::nullopt;
    return std::move(paths.front());
}

}  // namespace

std::optional<std::filesystem::path> open_file_dialog(const FileFilter& filter) {
    return first_of(run_dialog(DialogKind::open_one, filter));
}

std::vector<std::filesystem::path> open_files_dialog(const FileFilter& filter) {
    return run_dialog(DialogKind::open_several, filter);
}

std::optional<std::filesystem::path> save_file_dialog(const FileFilter& filter) {
    std::filesystem::path proposed;
    for (;;) {
        std::optional<std::filesystem::path> chosen = first_of(run_dialog(DialogKind::save, filter, proposed));
        if (!chosen || filter.extensions.empty() || chosen->has_extension()) return chosen;
        // GTK's chooser adds no extension itself; Windows' adds it before it
        // asks whether to replace a file.
        std::filesystem::path completed = std::move(*chosen);
        completed += "." + filter.extensions.front();
        std::error_code error;
        const auto type = std::filesystem::symlink_status(completed, error).type();
        if (type == std::filesystem::file_type::not_found) return completed;
        // The dialog confirmed the name typed, not this one, which something
        // has (or may have: it could not be looked up). The dialog shows
        // again with the whole name, and what is there is replaced only
        // once the user confirms it.
        proposed = std::move(completed);
    }
}

}  // namespace qib
