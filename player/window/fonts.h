// The player's fonts: one monospace face at every size the window uses,
// with the symbols of the window merged in, built into the program.
#pragma once

#include <imgui.h>

#include <span>
#include <vector>

namespace qib {

// Sizes in pixels that have a font of their own.
inline constexpr int kFontSizes[] = {8, 9, 10, 11, 12, 13, 16};

// Text styles of the window.
inline constexpr int kBodyTextSize = 11;
inline constexpr int kHeadingTextSize = 13;
inline constexpr int kButtonTextSize = 13;
inline constexpr int kSmallTextSize = 9;

// 💾 (U+1F4BE) and 📂 (U+1F4C2) cannot be looked up through ImGui's 16-bit
// characters; they are drawn as these private-use characters instead.
inline constexpr char16_t kSaveIconChar = 0xE000;
inline constexpr char16_t kOpenIconChar = 0xE001;
inline constexpr const char* kSaveIcon = "\xEE\x80\x80";  // U+E000 in UTF-8
inline constexpr const char* kOpenIcon = "\xEE\x80\x81";  // U+E001 in UTF-8

// A glyph rasterised before the atlas is built: an 8-bit coverage bitmap
// and where it sits on a line of the text font of its size (offsets from the
// pen position at the top of the line).
struct PaintedGlyph {
    ImWchar c;
    int width;
    int height;
    float advance;
    float offset_x;
    float offset_y;
    const unsigned char* alpha;  // width * height values, row by row
};

// Characters added to the font of one text size beyond the built-in ranges.
struct AddedGlyphs {
    int font_size;
    // From the built-in text font: ImGui's ranges (first, last, ..., 0), or
    // empty. They must outlive the atlas.
    std::vector<ImWchar> text_font_ranges;
    // From other fonts, read only while the atlas is built.
    std::vector<PaintedGlyph> painted;
};

// Adds a font per size in kFontSizes to `atlas` (body text first, so it is
// the default), with the characters `added` to some of them, builds the
// atlas and paints the icons and the painted glyphs into it.
void load_player_fonts(ImFontAtlas& atlas, std::span<const AddedGlyphs> added = {});

// The font of `size` pixels in `atlas`, or null.
ImFont* atlas_font(const ImFontAtlas& atlas, int size);

// The font of `size` pixels from the current context's atlas; sizes not in
// kFontSizes are a programming error.
ImFont* player_font(int size);

}  // namespace qib
