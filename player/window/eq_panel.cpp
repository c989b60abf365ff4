// The equaliser panel: a vertical slider per band over its name, and
// "FLAT / RESET". Gains are read every frame and written only after a slider
// the user moved, so nothing the panel shows goes stale.
#include <imgui.h>

#include <cstdio>

#include "player/engine/eq_bands.h"
#include "player/view/palette.h"
#include "player/window/fonts.h"
#include "player/window/painter.h"
#include "player/window/style.h"
#include "player/window/widgets.h"
#include "player/window/window_seams.h"

namespace qib {
namespace {

const ImVec2 kBandSlider{16, 80};
constexpr int kBandNameSize = 8;
constexpr int kResetTextSize = 10;

void show_eq_band(const PlayerApp& app, std::size_t band, UserRequests& requests) {
    float db = app.gains->get(band);
    char id[16];
    std::snprintf(id, sizeof id, "##eq%zu", band);
    ImGui::BeginGroup();
    if (ui::slider(id, db, kEqMinDb, kEqMaxDb, kBandSlider, true).changed) {
        requests.ask({.kind = UserRequest::Kind::set_eq_band, .index = band, .db = db});
    }
    ui::label(EQ_BANDS[band].caption, kBandNameSize, to_imgui(palette::accent));
    ImGui::EndGroup();
}

void show_eq_band_row(const PlayerApp& app, UserRequests& requests) {
    for (std::size_t band = 0; band < kEqBands; ++band) {
        if (band > 0) ImGui::SameLine();
        show_eq_band(app, band, requests);
    }
}

}  // namespace

void show_eq_panel(PlayerApp& app, UserRequests& requests) {
    show_eq_band_row(app, requests);
    ui::separator();
    if (ui::button("FLAT / RESET", {0, 0}, {}, kResetTextSize)) requests.ask(UserRequest::Kind::flatten_eq);
}

}  // namespace qib
