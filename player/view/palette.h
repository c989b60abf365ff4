// Every colour of the player's window, each named once: the engine paints
// the displays and the playlist rows with them, and the window's style and
// widgets take them through painter.h. Alphas are straight (unmultiplied).
#pragma once

#include <cstdint>

#include "player/view/paint_shapes.h"

namespace qib::palette {

constexpr Rgba with_alpha(Rgba colour, std::uint8_t alpha) {
    colour.a = alpha;
    return colour;
}

// Surfaces.
inline constexpr Rgba panel{36, 36, 44};               // the window's panel, tooltips
inline constexpr Rgba slate{52, 52, 64};               // title frame, idle rails and handles, "REP"/"SHF" off
inline constexpr Rgba display_background{8, 16, 24};   // now-playing and equaliser frames, the strip
inline constexpr Rgba playlist_background{16, 16, 20};
inline constexpr Rgba seek_rail{20, 40, 30};           // the seek bar's rail and idle handle

// Lines and texts.
inline constexpr Rgba outline{100, 100, 110};  // frame outlines, separators, version and count labels
inline constexpr Rgba accent{0, 255, 128};     // the window's green
inline constexpr Rgba white{255, 255, 255};
inline constexpr Rgba label_grey{140, 140, 140};
inline constexpr Rgba toggle_off_grey{160, 160, 160};  // "REP"/"SHF" captions while off

// Interaction.
inline constexpr Rgba hover_grey{72, 72, 88};       // hovered handles; hovered rows, translucent
inline constexpr Rgba pressed_blue{20, 140, 220};   // dragged handles, "REP"/"SHF" on
inline constexpr Rgba selection_blue{0, 80, 140};   // filled part of sliders, current and selected rows

// Level bars, from the bottom up.
inline constexpr Rgba level_green{0, 255, 100};
inline constexpr Rgba level_yellow{255, 220, 0};
inline constexpr Rgba level_red{255, 40, 40};

// A colour for each look of an interactive widget.
struct StateColours {
    Rgba idle;
    Rgba hovered;
    Rgba pressed;
};

// Buttons without a face of their own.
inline constexpr StateColours button_face{{60, 60, 60}, {70, 70, 70}, {55, 55, 55}};
inline constexpr StateColours button_caption{{180, 180, 180}, {240, 240, 240}, {255, 255, 255}};
// Idle widgets have none.
inline constexpr StateColours widget_outline{{0, 0, 0, 0}, {150, 150, 150}, {255, 255, 255}};

}  // namespace qib::palette
