// The playlist's real dialogs in a process of their own, for the tests that
// drive them on an X server. The audio output is whatever SDL_AUDIODRIVER
// names.
//   file_dialog_probe save <path>...   fills the list with <path>... and
//                                      runs save_playlist
//   file_dialog_probe open             runs open_playlist, then prints
//                                      "entry <path>" per entry
#include <cstdio>
#include <string>

#include "player/player_app.h"
#include "player/playlist_files.h"

int main(int argc, char** argv) {
    auto opened = qib::open_playback_stream();
    if (!std::holds_alternative<qib::PlaybackStream>(opened)) {
        std::fprintf(stderr, "no audio output\n");
        return 101;
    }
    qib::PlayerApp app = qib::new_player_app(std::move(std::get<qib::PlaybackStream>(opened)));
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "save") {
        for (int i = 2; i < argc; ++i) app.playlist->tracks.push_back(qib::new_track(argv[i]));
        qib::save_playlist(app);
    } else if (mode == "open") {
        qib::open_playlist(app);
        std::lock_guard lock(app.playlist->mutex);
        for (const qib::Track& track : app.playlist->tracks) std::printf("entry %s\n", track.path.c_str());
    } else {
        std::fprintf(stderr, "usage: file_dialog_probe save <path>... | open\n");
        return 2;
    }
    return 0;
}
