/*
 * Draws the player's layout every frame as stacked framed sections, reading playback from
 * PlayerApp and window state from ViewState. Buttons that act on the engine only record into
 * UserRequests, while the EQ and visualiser toggles flip ViewState fields directly. Rows come from
 * ui::Row: each item is placed, then drawn at that place, and the right-hand group goes first.
 * Helpers at the top turn tags and play time into the strings and float seconds the widgets show.
 */
#include "player/window/main_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "player/view/line_fit.h"
#include "player/view/palette.h"
#include "player/window/extra_glyphs.h"
#include "player/window/fonts.h"
#include "player/window/painter.h"
#include "player/window/style.h"
#include "player/window/widgets.h"
#include "player/window/window_seams.h"

namespace qib {
namespace {

constexpr const char* kTitle = "\xE2\x9A\xA1 QIB PLAYER";  // ⚡
constexpr const char* kVersion = "v2.8.8";
constexpr const char* kPrevious = "\xE2\x8F\xAE";  // ⏮
constexpr const char* kPlay = "\xE2\x96\xB6";      // ▶
constexpr const char* kPause = "\xE2\x8F\xB8";     // ⏸
constexpr const char* kStop = "\xE2\x8F\xB9";      // ⏹
constexpr const char* kNext = "\xE2\x8F\xAD";      // ⏭
constexpr const char* kOpen = "\xE2\x8F\x8F";      // ⏏

// Both 13 and 16 are in kFontSizes, as player_font requires of every size asked for.
constexpr int kTrackLineTextSize = 13;
constexpr int kTimeTextSize = 16;
const ImVec2 kTransportButton{32, 24};
constexpr float kTransportSpacing = 2;

const ui::FrameLook kTitleFrame{to_imgui(palette::slate), 8, 8, 4, 4, true};
const ui::FrameLook kNowPlayingFrame{to_imgui(palette::display_background), 6, 6, 6, 6, true};
const ui::FrameLook kEqFrame{to_imgui(palette::display_background), 6, 6, 6, 6, false};
const ui::FrameLook kPlaylistFrame{to_imgui(palette::playlist_background), 4, 4, 4, 4, true};

// Measures with the same font and size the label draws with, so the cut matches what is shown. The
// FLT_MAX width limit and a wrap width of 0 give the width of one unwrapped line.
float track_line_width(std::string_view text) {
    return player_font(kTrackLineTextSize)
        ->CalcTextSizeA(float(kTrackLineTextSize), FLT_MAX, 0.0f, text.data(), text.data() + text.size())
        .x;
}

// "REP" and "SHF": blue with a white caption while on, dark with grey while off.
ui::ButtonLook mode_toggle_look(bool on) {
    if (on) return {to_imgui(palette::pressed_blue), to_imgui(palette::white)};
    return {to_imgui(palette::slate), to_imgui(palette::toggle_off_grey)};
}

// Each place_right lands left of the previous one, so REP ends at the far right with SHF beside
// it. Both are at least the transport button's size.
void show_mode_toggles(ui::Row& row, bool shuffle, bool repeat, UserRequests& requests) {
    const ImVec2 min_size = kTransportButton;
    const ui::ButtonLook repeat_look = mode_toggle_look(repeat);
    row.place_right(ui::button_size("REP", min_size));
    if (ui::button("REP", min_size, repeat_look)) requests.ask(UserRequest::Kind::toggle_repeat);
    const ui::ButtonLook shuffle_look = mode_toggle_look(shuffle);
    row.place_right(ui::button_size("SHF", min_size));
    if (ui::button("SHF", min_size, shuffle_look)) requests.ask(UserRequest::Kind::toggle_shuffle);
}

}  // namespace

std::array<std::string_view, 3> track_line_parts(const QibMetadata* now_playing) {
    // With the other two parts empty, joining them gives the message alone.
    if (!now_playing) return {"No track loaded", "", ""};
    // The views point into the metadata's strings, so the array is valid only while now_playing
    // is. "Unknown" is a literal and does not depend on it.
    const auto tag = [](const std::optional<std::string>& text) -> std::string_view {
        return text ? std::string_view(*text) : "Unknown";
    };
    return {tag(now_playing->artist), " - ", tag(now_playing->title)};
}

std::string track_line_text(const QibMetadata* now_playing) {
    std::string text;
    for (std::string_view part : track_line_parts(now_playing)) text += part;
    return text;
}

std::string time_text(PlayTime pos) {
    // Truncates to whole seconds, and minutes do not wrap at 60: 125.9 s gives "02:05", and 3725 s
    // gives "62:05".
    const auto seconds = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(pos).count());
    // 48 bytes hold two 20-digit 64-bit numbers, the colon and the terminator (42 bytes), so
    // snprintf cannot cut the text.
    char text[48];
    std::snprintf(text, sizeof text, "%02" PRIu64 ":%02" PRIu64, seconds / 60, seconds % 60);
    return text;
}

float seek_seconds(PlayTime pos) {
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(pos);
    // Splitting before the float conversion keeps the fraction that one large nanosecond count
    // would lose in a float. For example, 90.5 s becomes 90.0f + 0.5f.
    const auto nanos = pos - whole;
    return static_cast<float>(whole.count()) + static_cast<float>(nanos.count()) / 1'000'000'000.0f;
}

void show_title_row() {
    // One body-text line tall: the title at the left edge, the version at the right.
    ui::Row row(ui::text_height(kBodyTextSize));
    row.place_left(ui::text_size(kTitle, kBodyTextSize));
    ui::label(kTitle, kBodyTextSize, to_imgui(palette::accent));
    row.place_right(ui::text_size(kVersion, kSmallTextSize));
    ui::label(kVersion, kSmallTextSize, to_imgui(palette::outline));
    row.finish();
}

void show_track_line(const QibMetadata* now_playing, bool& scope_mode, bool& show_eq, PlayTime pos) {
    const std::string time = time_text(pos);
    const char* mode_caption = scope_mode ? "OSCI" : "SPEC";
    const ImVec2 time_size = ui::text_size(time.c_str(), kTimeTextSize);
    const ImVec2 mode_size = ui::button_size(mode_caption);
    const ImVec2 eq_size = ui::button_size("EQ");
    // The row is as tall as its tallest item, so the 16-pixel time and the buttons fit.
    ui::Row row(std::max({ui::text_height(kTrackLineTextSize), time_size.y, mode_size.y, eq_size.y}));

    // The group at the right end is laid out first so that a long track
    // line is cut before it instead of running under the time and buttons.
    row.place_right(time_size);
    ui::label(time.c_str(), kTimeTextSize, to_imgui(palette::accent));
    row.space_right(8);
    row.place_right(mode_size);
    if (ui::button(mode_caption)) scope_mode = !scope_mode;
    ui::tooltip("Toggle Visualizer");
    row.place_right(eq_size);
    if (ui::button("EQ")) show_eq = !show_eq;
    ui::tooltip("Toggle Equalizer");

    const float width = row.free_width();
    // The label cuts a long line at the same place whether it gets the whole
    // line or a start of it already wider than its room; only that start is
    // read, measured and given glyphs each frame.
    const std::string text = line_head(track_line_parts(now_playing), std::max(width, 1.0f), track_line_width);
    want_glyphs(text, kTrackLineTextSize);
    row.place_left(ImVec2(width, ui::text_height(kTrackLineTextSize)));
    ui::label_clipped(text.c_str(), kTrackLineTextSize, to_imgui(palette::accent), width);
    row.finish();
}

void show_visualizer_panel(PlayerApp& app, ViewState& view, PlayTime pos) {
    // The metadata pointer taken from this reference is used only while this frame draws.
    const std::optional<LoadedTrack>& track = app.playback.track();
    show_track_line(track ? &track->meta : nullptr, view.scope_mode, view.show_eq, pos);
    ui::add_space(4);
    show_visualizer_strip(app, view, pos);
}

void show_now_playing_frame(PlayerApp& app, ViewState& view, PlayTime pos) {
    ImGui::BeginGroup();
    show_visualizer_panel(app, view, pos);
    ImGui::EndGroup();
}

void show_seek_bar(PlayerApp& app, ViewState& view, UserRequests& requests, PlayTime pos) {
    // Starts from the play position each frame; the slider writes the dragged value into it.
    float value = seek_seconds(pos);
    const std::optional<LoadedTrack>& track = app.playback.track();
    // At least 1 so the range is never empty. With no track loaded, the bar runs from 0 to 1.
    const float max = std::max(seek_seconds(track ? track->total : PlayTime{0}), 1.0f);
    const ImVec2 size(ImGui::GetContentRegionAvail().x, ImGui::GetFrameHeight());
    const ui::SliderResult slider = ui::slider("##seek", value, 0.0f, max, size);
    if (slider.dragged) view.seeking = true;
    // A seek goes out once, on release after a drag, not on every frame of the drag. The release
    // counts wherever the pointer is, so letting go off the bar still seeks to the last dragged
    // value.
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Left) && view.seeking) {
        view.seeking = false;
        requests.ask({.kind = UserRequest::Kind::seek, .pos = seconds_to_play_time(value)});
    }
}

void show_transport_row(PlayerApp& app, UserRequests& requests) {
    ui::Row row(kTransportButton.y);
    // Its own spacing, for the row only: the gap below it keeps the style's.
    row.set_spacing(kTransportSpacing);
    // Captions are chosen before the click is looked at.
    const char* play_caption = app.playback.is_playing() ? kPause : kPlay;
    // Five boxes placed left in turn: previous, play/pause, stop, next, open.
    row.place_left(kTransportButton);
    if (ui::button_in_box(kPrevious, kTransportButton)) requests.ask(UserRequest::Kind::previous);
    row.place_left(kTransportButton);
    if (ui::button_in_box(play_caption, kTransportButton)) requests.ask(UserRequest::Kind::play_pause);
    row.place_left(kTransportButton);
    if (ui::button_in_box(kStop, kTransportButton)) requests.ask(UserRequest::Kind::stop);
    row.place_left(kTransportButton);
    if (ui::button_in_box(kNext, kTransportButton)) requests.ask(UserRequest::Kind::next);
    row.place_left(kTransportButton);
    // The dialog itself runs between frames, after this frame is rendered.
    if (ui::button_in_box(kOpen, kTransportButton)) requests.ask_dialog(FileDialog::open_files);
    // The toggles share this row's spacing and fill its right end.
    show_mode_toggles(row, app.shuffle, app.repeat, requests);
    row.finish();
}

void show_main_panel(PlayerApp& app, ViewState& view, UserRequests& requests, PlayTime pos) {
    ui::begin_frame(kTitleFrame);
    show_title_row();
    ui::end_frame();
    ui::add_space(2);

    ui::begin_frame(kNowPlayingFrame);
    show_now_playing_frame(app, view, pos);
    ui::end_frame();

    // Read after the track line, so a click on "EQ" shows the frame at once.
    if (view.show_eq) {
        ui::add_space(2);
        ui::begin_frame(kEqFrame);
        // Equaliser changes are recorded in requests like the transport's, not applied here.
        show_eq_panel(app, requests);
        ui::end_frame();
    }
    ui::add_space(4);

    // From the seek bar on, the idle fill and the selection fill are the
    // seek bar's, for the rest of this frame.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, to_imgui(palette::seek_rail));
    ImGui::PushStyleColor(ImGuiCol_Header, to_imgui(palette::accent));
    show_seek_bar(app, view, requests, pos);
    ui::add_space(4);
    show_transport_row(app, requests);
    ui::add_space(2);

    ui::begin_frame(kPlaylistFrame);
    show_playlist_panel(app, requests);
    ui::end_frame();
    // Pops the two colours pushed before the seek bar, after the playlist, so the playlist is
    // drawn with them too.
    ImGui::PopStyleColor(2);
}

}  // namespace qib
