#include <imgui.h>

#include "player/window_seams.h"

namespace qib {

// Placeholder until the equaliser panel is built: holds about the space it
// takes (ten 16 x 80 sliders with their names, a separator, the reset button).
void show_eq_panel(PlayerApp&) {
    ImGui::Dummy(ImVec2(10 * 16 + 9 * 3, 121));
}

}  // namespace qib
