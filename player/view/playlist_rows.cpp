// Row texts, states, colours and shortening of the playlist panel.
#include "player/view/playlist_rows.h"

#include <array>
#include <string>
#include <string_view>

#include "player/view/palette.h"

namespace qib {

namespace {

// The alphas are out of 255, giving about half, 30% and 80%.
constexpr Rgba kSelectedFill = palette::with_alpha(palette::selection_blue, 128);
constexpr Rgba kHoverFill = palette::with_alpha(palette::hover_grey, 77);
constexpr Rgba kOtherText = palette::with_alpha(palette::accent, 204);

// "01. " for the entry at `index`.
std::string row_number(std::size_t index) {
    std::string number = std::to_string(index + 1);
    // Only one-digit numbers get a leading zero: index 0 gives "01. ", and index 99 gives "100. ".
    if (number.size() < 2) number.insert(0, "0");
    return number + ". ";
}

}  // namespace

std::string playlist_row_text(std::size_t index, const Track& track) {
    return row_number(index) + track.artist + " - " + track.title;
}

std::string shown_row_text(std::size_t index, const Track& track, float budget, const TextWidth& width) {
    const std::string number = row_number(index);
    // These are the same four pieces as playlist_row_text, in the same order, so the shortened
    // text is a cut of that text. `number` is kept in a local because the views point into it.
    const std::array<std::string_view, 4> parts{number, track.artist, " - ", track.title};
    return shorten_to_budget(parts, budget, width);
}

std::string track_count_text(std::size_t count) {
    return "(" + std::to_string(count) + " tracks)";
}

RowState row_state(std::size_t index, std::optional<std::size_t> current_index,
                   std::optional<std::size_t> selected_index) {
    // An empty optional never equals an index, and the current test comes first, so a row that is
    // both playing and selected shows as current.
    if (current_index == index) return RowState::current;
    if (selected_index == index) return RowState::selected;
    return RowState::other;
}

RowLook row_look(RowState state, bool hovered) {
    RowLook look;
    switch (state) {
        case RowState::current: look = {palette::selection_blue, palette::white}; break;
        case RowState::selected: look = {kSelectedFill, palette::accent}; break;
        case RowState::other: look = {std::nullopt, kOtherText}; break;
    }
    if (hovered) look.fill = kHoverFill;
    return look;
}

float row_text_budget(float row_width, float duration_width) {
    // A row of 300 with a duration of 40 gives 250. A row narrower than the duration plus 10 gives
    // a negative budget.
    return row_width - duration_width - kRowTextGap;
}

}  // namespace qib
