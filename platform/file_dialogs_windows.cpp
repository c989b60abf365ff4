// The file dialogs through the Windows common item dialog (IFileOpenDialog,
// IFileSaveDialog), which completes a missing extension itself before it
// asks whether to replace a file.
#include <windows.h>
#include <shobjidl.h>

#include <optional>
#include <string>

#include "platform/file_dialog_run.h"
#include "platform/wide_text.h"

namespace qib {

namespace {

// COM starts once, on the first dialog, in the GUI thread's apartment.
bool com_ready() {
    // The apartment is single-threaded, as the common item dialogs expect. The outcome is kept:
    // S_FALSE (COM already started in this mode) counts as ready, while a thread already in
    // another mode fails, and every later dialog then returns nothing.
    static const bool ready = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    return ready;
}

// Releases its interface when it leaves scope; out() hands the empty slot to a COM call that fills
// it.
template <typename Interface>
struct ComPtr {
    Interface* p = nullptr;
    ~ComPtr() {
        if (p != nullptr) p->Release();
    }
    Interface** out() { return &p; }
    Interface* operator->() const { return p; }
};

// The shell allocates the path string, which is freed with CoTaskMemFree once copied; an item with
// no file-system path gives nullopt.
std::optional<std::filesystem::path> path_of(IShellItem* item) {
    PWSTR name = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name))) return std::nullopt;
    std::filesystem::path path(name);
    CoTaskMemFree(name);
    return path;
}

void propose(IFileDialog* dialog, const std::filesystem::path& proposed) {
    ComPtr<IShellItem> folder;
    // A folder that cannot be parsed is skipped and the dialog keeps its own start folder; the
    // name is still set.
    if (SUCCEEDED(SHCreateItemFromParsingName(proposed.parent_path().c_str(), nullptr, IID_PPV_ARGS(folder.out())))) {
        dialog->SetFolder(folder.p);
    }
    dialog->SetFileName(proposed.filename().c_str());
}

}  // namespace

std::vector<std::filesystem::path> run_dialog(DialogKind kind, const FileFilter& filter,
                                              const std::filesystem::path& proposed) {
    std::vector<std::filesystem::path> chosen;
    if (!com_ready()) return chosen;

    const bool save = kind == DialogKind::save;
    const bool several = kind == DialogKind::open_several;
    ComPtr<IFileDialog> dialog;
    if (FAILED(CoCreateInstance(save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(dialog.out())))) {
        return chosen;
    }

    const std::wstring label = wide_from_utf8(filter.label);
    std::wstring patterns;
    // Joined as "*.m3u;*.m3u8", the pattern list of the one filter.
    for (const std::string& extension : filter.extensions) {
        if (!patterns.empty()) patterns += L";";
        patterns += L"*." + wide_from_utf8(extension);
    }
    const COMDLG_FILTERSPEC spec{label.c_str(), patterns.c_str()};
    dialog->SetFileTypes(1, &spec);
    // The dialog appends this to a name typed without an extension.
    if (!filter.extensions.empty()) dialog->SetDefaultExtension(wide_from_utf8(filter.extensions.front()).c_str());
    FILEOPENDIALOGOPTIONS options = 0;
    // Starting from the current options keeps the dialog's defaults.
    dialog->GetOptions(&options);
    options |= FOS_FORCEFILESYSTEM;
    if (several) options |= FOS_ALLOWMULTISELECT;
    if (save) options |= FOS_OVERWRITEPROMPT;  // the save dialog's default, relied upon
    dialog->SetOptions(options);
    if (save && !proposed.empty()) propose(dialog.p, proposed);

    // Show also returns a failure on cancel, so both end with an empty list.
    if (FAILED(dialog->Show(nullptr))) return chosen;  // cancelled, or it could not be shown

    if (several) {
        ComPtr<IFileOpenDialog> open;
        ComPtr<IShellItemArray> items;
        // GetResults for several items exists only on IFileOpenDialog.
        if (FAILED(dialog->QueryInterface(IID_PPV_ARGS(open.out()))) || FAILED(open->GetResults(items.out()))) {
            return chosen;
        }
        DWORD count = 0;
        items->GetCount(&count);
        for (DWORD i = 0; i < count; ++i) {
            ComPtr<IShellItem> item;
            // An item that cannot be fetched or has no file-system path is skipped; the others
            // keep their order.
            if (FAILED(items->GetItemAt(i, item.out()))) continue;
            if (auto path = path_of(item.p)) chosen.push_back(std::move(*path));
        }
    } else {
        ComPtr<IShellItem> item;
        if (SUCCEEDED(dialog->GetResult(item.out()))) {
            if (auto path = path_of(item.p)) chosen.push_back(std::move(*path));
        }
    }
    return chosen;
}

}  // namespace qib
