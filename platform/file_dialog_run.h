// What each back end of the file dialogs provides (file_dialogs_gtk.cpp,
// file_dialogs_windows.cpp): one native dialog, shown and waited for.
// file_dialogs.cpp builds the three dialogs of file_dialogs.h on it.
#pragma once

#include <filesystem>
#include <vector>

#include "platform/file_dialogs.h"

namespace qib {

enum class DialogKind { open_one, open_several, save };

// Shows the dialog with `filter` as its one filter and blocks until the user
// closes it; GUI thread only. Gives the chosen paths, none when the user
// cancels or the dialog cannot be shown. A save dialog confirms replacing an
// existing file under the name it gives, and starts in the folder and with
// the name of `proposed` when that is not empty.
std::vector<std::filesystem::path> run_dialog(DialogKind kind, const FileFilter& filter,
                                              const std::filesystem::path& proposed = {});

}  // namespace qib
