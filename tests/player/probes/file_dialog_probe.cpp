// The playlist's real save dialog in a process of its own, for the tests
// that drive it on an X server: fills the list with the paths given and runs
// save_playlist. The audio output is whatever SDL_AUDIODRIVER names.
#include <cstdio>

#include "player/engine/player_app.h"
#include "player/window/file_actions.h"

int main(int argc, char** argv) {
    qib::Result<qib::PlaybackStream> opened = qib::open_playback_stream();
    if (!opened) {
        std::fprintf(stderr, "no audio output\n");
        return 101;
    }
    qib::PlayerApp app = qib::new_player_app(std::move(*opened));
    std::vector<qib::Track> tracks;
    for (int i = 1; i < argc; ++i) tracks.push_back(qib::new_track(argv[i]));
    app.playlist->append(std::move(tracks));
    qib::save_playlist(app);
    return 0;
}
