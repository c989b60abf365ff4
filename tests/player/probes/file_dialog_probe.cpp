// Shows one real file dialog for the dialog tests, which drive it through
// the X server, and prints what it gave: "chosen <path>" per path, or
// "cancelled".
//   file_dialog_probe save     the save dialog with the playlist filter
//   file_dialog_probe open     the open-one dialog with the playlist filter
#include <cstdio>
#include <string>

#include "platform/file_dialogs.h"

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    std::vector<std::filesystem::path> chosen;
    if (mode == "save") {
        if (auto path = qib::save_file_dialog({"M3U8 Playlist", {"m3u8"}})) chosen.push_back(*path);
    } else if (mode == "open") {
        if (auto path = qib::open_file_dialog({"Playlist", {"m3u", "m3u8"}})) chosen.push_back(*path);
    } else {
        std::fprintf(stderr, "usage: file_dialog_probe save|open\n");
        return 2;
    }
    if (chosen.empty()) std::printf("cancelled\n");
    for (const auto& path : chosen) std::printf("chosen %s\n", path.c_str());
    return 0;
}
