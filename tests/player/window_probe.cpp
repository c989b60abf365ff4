// qib_player with a voice, for the window tests: the same start-up, window
// and frames, plus
//   - each path given on the command line dropped on the window (as SDL
//     drop events) after the first frame, and
//   - a line on stdout after every frame in which the state the tests look
//     at changed: "state eq=0 scope=0 rep=0 shf=0 playing=0 loading=0
//     tracks=0 current=-".
#include <SDL.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "player/player_main.h"

namespace {

std::string describe(qib::PlayerApp& app) {
    std::size_t tracks = 0;
    {
        std::lock_guard lock(app.playlist->mutex);
        tracks = app.playlist->tracks.size();
    }
    auto flag = [](bool on) { return on ? "1" : "0"; };
    return std::string("state") + " eq=" + flag(app.show_eq) + " scope=" + flag(app.scope_mode) +
           " rep=" + flag(app.repeat) + " shf=" + flag(app.shuffle) + " playing=" + flag(app.is_playing) +
           " loading=" + flag(app.is_loading) + " tracks=" + std::to_string(tracks) +
           " current=" + (app.current_index ? std::to_string(*app.current_index) : std::string("-")) + " ";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> drops(argv + 1, argv + argc);
    bool first = true;
    std::string last;
    return qib::run_player_process([&](qib::PlayerApp& app) {
        if (first) {
            first = false;
            for (const std::string& path : drops) {
                SDL_Event event{};
                event.type = SDL_DROPFILE;
                event.drop.file = SDL_strdup(path.c_str());
                SDL_PushEvent(&event);
            }
        }
        const std::string now = describe(app);
        if (now != last) {
            std::printf("%s\n", now.c_str());
            std::fflush(stdout);
            last = now;
        }
    });
}
