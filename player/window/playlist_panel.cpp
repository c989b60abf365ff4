// The playlist panel: a header with save, load and the entry count, and the
// rows of the list, each selected by a click and played by a double click.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "player/view/palette.h"
#include "player/view/playlist_rows.h"
#include "player/window/extra_glyphs.h"
#include "player/window/fonts.h"
#include "player/window/painter.h"
#include "player/window/style.h"
#include "player/window/widgets.h"
#include "player/window/window_seams.h"

namespace qib {
namespace {

constexpr const char* kPlaylistTitle = "\xE2\x97\x89 PLAYLIST";  // ◉
constexpr float kRowsBottomGap = 10.0f;

void show_playlist_header_buttons(const PlayerApp& app, ui::Row& row, UserRequests& requests) {
    row.place_right(ui::button_size(kSaveIcon));
    if (ui::button(kSaveIcon)) requests.ask_dialog(FileDialog::save_playlist);
    ui::tooltip("Save M3U");
    row.place_right(ui::button_size(kOpenIcon));
    if (ui::button(kOpenIcon)) requests.ask_dialog(FileDialog::open_playlist);
    ui::tooltip("Load Playlist");
    const std::string count = track_count_text(app.playlist->size());
    row.place_right(ui::text_size(count.c_str(), kSmallTextSize));
    ui::label(count.c_str(), kSmallTextSize, to_imgui(palette::outline));
}

void show_playlist_header(const PlayerApp& app, UserRequests& requests) {
    const float height = std::max(ui::text_height(kBodyTextSize), ui::button_size(kSaveIcon).y);
    ui::Row row(height);
    row.place_left(ui::text_size(kPlaylistTitle, kBodyTextSize));
    ui::label(kPlaylistTitle, kBodyTextSize, to_imgui(palette::accent));
    show_playlist_header_buttons(app, row, requests);
    row.finish();
}

// A text is measured with the glyphs it will be drawn with: what it lacks
// is added before the next frame, which measures it again.
float row_font_width(std::string_view text) {
    want_glyphs(text, kRowFontSize);
    return player_font(kRowFontSize)
        ->CalcTextSizeA(float(kRowFontSize), FLT_MAX, 0.0f, text.data(), text.data() + text.size())
        .x;
}

// What a row shows of its entry, taken under the playlist's lock.
struct ShownRow {
    std::string text;  // shortened to the row's budget
    std::string duration;
    float duration_width = 0;
};

ShownRow shown_row(std::size_t index, const Track& track, float row_width) {
    ShownRow row;
    row.duration = track.duration_text;
    row.duration_width = row_font_width(row.duration);
    row.text = shown_row_text(index, track, row_text_budget(row_width, row.duration_width), row_font_width);
    return row;
}

struct RowClicks {
    bool clicked = false;
    bool double_clicked = false;
    bool hovered = false;
};

// Takes the next row's rectangle; false when it lies outside the visible
// part of the list, where it is neither drawn nor clickable.
bool add_row(std::size_t index, ImRect& rect, RowClicks& clicks) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 min = window->DC.CursorPos;
    rect = ImRect(min, ImVec2(min.x + ImGui::GetContentRegionAvail().x, min.y + kRowHeight));
    ImGui::ItemSize(rect.GetSize());
    const ImGuiID id = window->GetID(static_cast<int>(index));
    if (!ImGui::ItemAdd(rect, id)) return false;
    // A double click is its own press, so each click of it counts once.
    bool held = false;
    clicks.clicked = ImGui::ButtonBehavior(rect, id, &clicks.hovered, &held,
                                           ImGuiButtonFlags_PressedOnClickRelease |
                                               ImGuiButtonFlags_PressedOnDoubleClick);
    clicks.double_clicked = clicks.clicked && ImGui::GetIO().MouseDoubleClicked[ImGuiMouseButton_Left];
    return true;
}

void draw_row(const ImRect& rect, const RowLook& look, const ShownRow& row) {
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    ImFont* font = player_font(kRowFontSize);
    const auto size = float(kRowFontSize);
    if (look.fill) draw.AddRectFilled(rect.Min, rect.Max, to_imgui(*look.fill));

    const ImVec2 duration_pos(rect.Max.x - kRowTextInset - row.duration_width,
                              rect.Max.y - (kRowHeight - kRowTextTop));
    const ImVec2 text_pos(rect.Min.x + kRowTextInset, rect.Min.y + kRowTextTop);
    const ImU32 colour = to_imgui(look.text);
    draw.AddText(font, size, text_pos, colour, row.text.c_str());
    draw.AddText(font, size, duration_pos, colour, row.duration.c_str());

    ui::log_item("row", row.text, rect.Min, rect.Max, look.fill ? to_imgui(*look.fill) : 0, size);
    ui::log_item("label", row.text, text_pos,
                 ImVec2(text_pos.x + row_font_width(row.text), text_pos.y + size), colour, size);
    ui::log_item("label", row.duration, duration_pos,
                 ImVec2(duration_pos.x + row.duration_width, duration_pos.y + size), colour, size);
}

void show_playlist_rows(const PlayerApp& app, UserRequests& requests) {
    const std::optional<std::size_t> current = app.playback.current_index();
    // A click selects at once for the rows drawn after it.
    std::optional<std::size_t> selected = app.selected_index;
    // Every row is as wide as the list's content.
    const float row_width = ImGui::GetContentRegionAvail().x;
    // Only the rows in view are read out of the list and laid out; the
    // clipper stands in for the others with their height. Of their texts,
    // only what a row can show is read and measured.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(std::min<std::size_t>(app.playlist->size(), INT_MAX)),
                  kRowHeight + ImGui::GetStyle().ItemSpacing.y);
    while (clipper.Step()) {
        const auto first = static_cast<std::size_t>(clipper.DisplayStart);
        std::vector<ShownRow> rows;
        app.playlist->visit(first, static_cast<std::size_t>(clipper.DisplayEnd - clipper.DisplayStart),
                            [&](std::size_t i, const Track& track) {
                                rows.push_back(shown_row(i, track, row_width));
                            });
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const std::size_t i = first + k;
            // The state is taken before this row's click, which shows from
            // the next frame on.
            const RowState state = row_state(i, current, selected);
            ImRect rect;
            RowClicks clicks;
            if (!add_row(i, rect, clicks)) continue;
            if (clicks.clicked) {
                selected = i;
                requests.ask({.kind = UserRequest::Kind::select_entry, .index = i});
            }
            if (clicks.double_clicked) requests.ask({.kind = UserRequest::Kind::play_entry, .index = i});
            draw_row(rect, row_look(state, clicks.hovered), rows[k]);
        }
    }
}

}  // namespace

void show_playlist_panel(PlayerApp& app, UserRequests& requests) {
    show_playlist_header(app, requests);
    ui::separator();
    const ImVec2 available = ImGui::GetContentRegionAvail();
    ImGui::BeginChild("##playlist", ImVec2(available.x, available.y - kRowsBottomGap), false);
    show_playlist_rows(app, requests);
    ImGui::EndChild();
}

}  // namespace qib
