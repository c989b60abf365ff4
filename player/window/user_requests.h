// What the user asked for in a frame. The widgets record it while they are
// drawn; one step after them applies it to the engine in the order asked,
// so nothing changes under the widgets while they draw, and a file dialog
// runs between frames, outside ImGui's frame.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "player/engine/play_time.h"
#include "player/engine/player_app.h"

namespace qib {

struct UserRequest {
    enum class Kind {
        select_entry,  // a click on a row
        play_entry,    // a double click on a row
        previous,
        play_pause,
        stop,
        next,
        toggle_shuffle,
        toggle_repeat,
        seek,         // the seek bar let go
        set_eq_band,  // a band's slider moved
        flatten_eq,
    };
    Kind kind = Kind::stop;
    std::size_t index = 0;  // select_entry, play_entry: the entry; set_eq_band: the band
    PlayTime pos{0};        // seek
    float db = 0.0f;        // set_eq_band
};

// The dialogs of the open button, "Load Playlist" and "Save M3U".
enum class FileDialog { open_files, open_playlist, save_playlist };

struct UserRequests {
    std::vector<UserRequest> actions;  // in the order the widgets were used
    std::optional<FileDialog> dialog;  // the first dialog asked for

    void ask(UserRequest request) { actions.push_back(request); }
    void ask(UserRequest::Kind kind) { actions.push_back({.kind = kind}); }
    void ask_dialog(FileDialog wanted) {
        if (!dialog) dialog = wanted;
    }
};

// Applies `actions` to the engine, one after another.
void apply_user_requests(PlayerApp& app, const std::vector<UserRequest>& actions);

}  // namespace qib
