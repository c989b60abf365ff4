// What the playlist rows show, worked out without a GUI toolkit: each row's
// text, its state and colours, and the shortening of a row text that does
// not fit beside its duration.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "player/view/line_fit.h"
#include "player/view/paint_shapes.h"
#include "player/engine/playlist.h"

namespace qib {

inline constexpr float kRowHeight = 18.0f;
inline constexpr int kRowFontSize = 12;
inline constexpr float kRowTextInset = 4.0f;      // row text from the left, duration from the right
inline constexpr float kRowTextTop = 3.0f;        // both texts below the row's top
inline constexpr float kRowTextGap = 10.0f;       // least room between row text and duration

// "01. Artist - Title" for the entry at `index`.
std::string playlist_row_text(std::size_t index, const Track& track);

// "(3 tracks)"; there is no singular.
std::string track_count_text(std::size_t count);

enum class RowState { current, selected, other };

// The entry playing wins over the selected one; an index outside the list
// marks no row.
RowState row_state(std::size_t index, std::optional<std::size_t> current_index,
                   std::optional<std::size_t> selected_index);

struct RowLook {
    std::optional<Rgba> fill;  // none: the frame shows through
    Rgba text;
};
// A hovered row is filled in the hover colour in every state; its text
// keeps the state's colour.
RowLook row_look(RowState state, bool hovered);

// Room for the row text: the row's width less the duration's and a gap.
float row_text_budget(float row_width, float duration_width);

// The row text of the entry at `index` shortened to `budget` in the row
// font (shorten_to_budget), reading no more of its artist and title than
// the shortening needs.
std::string shown_row_text(std::size_t index, const Track& track, float budget, const TextWidth& width);

}  // namespace qib
