// The file dialogs through GTK 3's GtkFileChooserNative, which uses the
// desktop portal where there is one and GTK's own chooser elsewhere.
#include "platform/file_dialogs.h"

#include <gtk/gtk.h>

namespace qib {

namespace {

// GTK starts once, on the first dialog; without a display it never does and
// every dialog is a cancel.
bool gtk_ready() {
    static const bool ready = gtk_init_check(nullptr, nullptr) != FALSE;
    return ready;
}

// "*.[mM]3[uU]": GTK's patterns are case-sensitive, the other platforms'
// filters are not.
std::string any_case_pattern(const std::string& extension) {
    std::string pattern = "*.";
    for (char c : extension) {
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (lower == upper) {
            pattern.push_back(c);
        } else {
            pattern += {'[', lower, upper, ']'};
        }
    }
    return pattern;
}

// Lets GTK finish unmapping the dialog before control returns to the caller's
// own loop.
void drain_gtk_events() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

std::filesystem::path path_of(gchar* file_name) {
    std::filesystem::path path(file_name);  // the file system's own bytes
    g_free(file_name);
    return path;
}

std::vector<std::filesystem::path> run_dialog(GtkFileChooserAction action, const FileFilter& filter,
                                              bool several) {
    std::vector<std::filesystem::path> chosen;
    if (!gtk_ready()) return chosen;

    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(nullptr, nullptr, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.label.c_str());
    for (const std::string& extension : filter.extensions) {
        gtk_file_filter_add_pattern(gtk_filter, any_case_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the filter
    gtk_file_chooser_set_select_multiple(chooser, several ? TRUE : FALSE);
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);

    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        GSList* names = gtk_file_chooser_get_filenames(chooser);
        for (GSList* item = names; item != nullptr; item = item->next) {
            chosen.push_back(path_of(static_cast<gchar*>(item->data)));
        }
        g_slist_free(names);
    }
    g_object_unref(dialog);
    drain_gtk_events();
    return chosen;
}

// GTK's chooser adds no extension itself.
std::filesystem::path with_default_extension(std::filesystem::path chosen, const std::string& extension) {
    if (chosen.extension().empty()) chosen += "." + extension;
    return chosen;
}

std::optional<std::filesystem::path> first_of(std::vector<std::filesystem::path> paths) {
    if (paths.empty()) return std::nullopt;
    return std::move(paths.front());
}

}  // namespace

std::optional<std::filesystem::path> open_file_dialog(const FileFilter& filter) {
    return first_of(run_dialog(GTK_FILE_CHOOSER_ACTION_OPEN, filter, false));
}

std::vector<std::filesystem::path> open_files_dialog(const FileFilter& filter) {
    return run_dialog(GTK_FILE_CHOOSER_ACTION_OPEN, filter, true);
}

std::optional<std::filesystem::path> save_file_dialog(const FileFilter& filter) {
    std::optional<std::filesystem::path> chosen = first_of(run_dialog(GTK_FILE_CHOOSER_ACTION_SAVE, filter, false));
    if (chosen && !filter.extensions.empty()) return with_default_extension(std::move(*chosen), filter.extensions.front());
    return chosen;
}

}  // namespace qib
