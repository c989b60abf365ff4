// What the window shows beyond the engine's state: how the panels look and
// what the displays keep between frames. Held by the window next to
// PlayerApp; the engine never reads it.
#pragma once

#include "player/view/level_bars.h"

namespace qib {

struct ViewState {
    LevelBarState bars;       // the level display between frames
    bool seeking = false;     // the seek bar is being dragged
    bool scope_mode = false;  // oscilloscope instead of level bars
    bool show_eq = false;     // equaliser panel shown
};

}  // namespace qib
