#include <imgui.h>

#include "player/window_seams.h"

namespace qib {

// Placeholder until the level and oscilloscope displays are built: holds
// the strip's space.
void show_visualizer_strip(PlayerApp&, PlayTime) {
    ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, 60));
}

}  // namespace qib
