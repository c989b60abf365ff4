// Start-up of qib_player: the window, the application state built in it,
// and the frames until the window closes.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "player/engine/player_app.h"
#include "player/view/view_state.h"

struct ImGuiContext;

namespace qib {

// The status of a player whose window could not be opened or run.
inline constexpr int kWindowFailedStatus = 1;

// No audio output stream could be opened; what() is the stream error.
struct AudioUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Sets the window's style and fonts in `context`, opens the default audio
// output and builds the application state; throws AudioUnavailable.
PlayerApp create_app(ImGuiContext& context);

// Opens the window "QIB Player" (340 x 520, fixed), builds the application
// and runs its frames until the window is closed. Returns the description
// of the error when there is no display or the window or its GL context
// cannot be created; anything else it throws. `after_frame`, when given,
// sees the application and the view after every frame (for test probes).
std::optional<std::string> player_main(const std::function<void(PlayerApp&, const ViewState&)>& after_frame = {});

// The whole program, under the same guard as qib_codec: status 0 after the
// window closed; 1 with "Error: {description}" when the window fails; 101
// with a diagnostic when there is no audio output or anything else
// unexpected happens.
int run_player_process(const std::function<void(PlayerApp&, const ViewState&)>& after_frame = {});

}  // namespace qib
