#include <imgui.h>

#include "player/window_seams.h"

namespace qib {

// Placeholder until the playlist panel is built: holds the space it takes.
void show_playlist_panel(PlayerApp&) {
    ImGui::Dummy(ImGui::GetContentRegionAvail());
}

}  // namespace qib
