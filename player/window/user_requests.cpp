/*
 * Replays a frame's recorded requests against the engine in the order given, so each request sees
 * the effects of the ones before it.
 */
#include "player/window/user_requests.h"

#include "player/engine/eq_bands.h"

namespace qib {

void apply_user_requests(PlayerApp& app, const std::vector<UserRequest>& actions) {
    using Kind = UserRequest::Kind;
    for (const UserRequest& request : actions) {
        switch (request.kind) {
        // Selecting only records the index; nothing starts playing.
        case Kind::select_entry: app.selected_index = request.index; break;
        case Kind::play_entry: play_track(app, request.index); break;
        case Kind::previous: previous_track(app); break;
        case Kind::play_pause: toggle_play_pause(app); break;
        case Kind::stop: stop_playback(app); break;
        case Kind::next: next_track(app); break;
        case Kind::toggle_shuffle: app.shuffle = !app.shuffle; break;
        case Kind::toggle_repeat: app.repeat = !app.repeat; break;
        // A seek goes through start_playback with the position the seek bar was released at.
        case Kind::seek: start_playback(app, request.pos); break;
        case Kind::set_eq_band: set_eq_band(*app.gains, request.index, request.db); break;
        case Kind::flatten_eq: flatten_eq(*app.gains); break;
        }
    }
}

}  // namespace qib
