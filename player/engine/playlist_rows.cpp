// Row texts, states, colours and shortening of the playlist panel.
#include "player/engine/playlist_rows.h"

#include <string>
#include <vector>

#include "player/engine/palette.h"

namespace qib {

namespace {

constexpr Rgba kSelectedFill = palette::with_alpha(palette::selection_blue, 128);
constexpr Rgba kHoverFill = palette::with_alpha(palette::hover_grey, 77);
constexpr Rgba kOtherText = palette::with_alpha(palette::accent, 204);

// A UTF-8 byte of the form 10xxxxxx continues a character. For "é" (C3 A9), A9 masked with C0
// gives 80, so only offset 0 starts a character.
bool is_continuation_byte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Byte offsets where each UTF-8 character of `text` starts.
std::vector<std::size_t> character_starts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_continuation_byte(text[i])) starts.push_back(i);
    }
    return starts;
}

}  // namespace

std::string playlist_row_text(std::size_t index, const Track& track) {
    std::string number = std::to_string(index + 1);
    // Numbers are padded to two digits: index 4 gives "05", and index 11 gives "12".
    if (number.size() < 2) number.insert(0, "0");
    return number + ". " + track.artist + " - " + track.title;
}

std::string track_count_text(std::size_t count) {
    return "(" + std::to_string(count) + " tracks)";
}

RowState row_state(std::size_t index, std::optional<std::size_t> current_index,
                   std::optional<std::size_t> selected_index) {
    // The current row wins when it is also selected. An empty optional never equals an index, so
    // it falls through.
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
    // Hovering replaces the fill of every state but keeps its text colour.
    if (hovered) look.fill = kHoverFill;
    return look;
}

float row_text_budget(float row_width, float duration_width) {
    return row_width - duration_width - kRowTextGap;
}

std::string shorten_to_budget(const std::string& text, float budget, const TextWidth& width) {
    const std::vector<std::size_t> starts = character_starts(text);
    std::size_t kept = starts.size();  // characters of `text` before the "..."
    bool first_pass = true;
    std::string shown = text;
    // The loop stops once the text fits or has shrunk below `kShortenFloorBytes`. The first pass
    // gives up three characters to make room for "...", and each later pass gives up one:
    // "abcdefgh" becomes "abcde..." and then "abcd...".
    while (width(shown) > budget && shown.size() >= kShortenFloorBytes) {
        // The shown text holds at least one character before its "..." here,
        // so every later pass has one to give.
        kept = first_pass ? (kept >= 3 ? kept - 3 : 0) : kept - 1;
        first_pass = false;
        // When `kept` reaches past the last character start, as for empty text, the whole text is
        // kept.
        const std::size_t end = kept < starts.size() ? starts[kept] : text.size();
        shown = text.substr(0, end) + "...";
    }
    return shown;
}

}  // namespace qib
