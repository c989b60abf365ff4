// The file dialogs through GTK 3's GtkFileChooserNative, which uses the
// desktop portal where there is one and GTK's own chooser elsewhere.
#include <gtk/gtk.h>

#include <string>

#include "platform/file_dialog_run.h"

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

// The chooser takes the folder as the file system's bytes and the name as
// UTF-8 text.
void propose(GtkFileChooser* chooser, const std::filesystem::path& proposed) {
    gtk_file_chooser_set_current_folder(chooser, proposed.parent_path().c_str());
    if (gchar* name = g_filename_to_utf8(proposed.filename().c_str(), -1, nullptr, nullptr, nullptr)) {
        gtk_file_chooser_set_current_name(chooser, name);
        g_free(name);
    }
}

}  // namespace

std::vector<std::filesystem::path> run_dialog(DialogKind kind, const FileFilter& filter,
                                              const std::filesystem::path& proposed) {
    std::vector<std::filesystem::path> chosen;
    if (!gtk_ready()) return chosen;

    const GtkFileChooserAction action =
        kind == DialogKind::save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(nullptr, nullptr, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.label.c_str());
    for (const std::string& extension : filter.extensions) {
        gtk_file_filter_add_pattern(gtk_filter, any_case_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the filter
    gtk_file_chooser_set_select_multiple(chooser, kind == DialogKind::open_several ? TRUE : FALSE);
    if (kind == DialogKind::save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (!proposed.empty()) propose(chooser, proposed);
    }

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

}  // namespace qib
