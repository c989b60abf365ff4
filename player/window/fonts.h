// The player's fonts: one monospace face at every size the window uses,
// with the symbols of the window merged in, built into the program.
#pragma once

struct ImFont;
struct ImFontAtlas;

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

// Adds a font per size in kFontSizes to `atlas` (body text first, so it is
// the default), builds the atlas and paints the icons into it.
void load_player_fonts(ImFontAtlas& atlas);

// The font of `size` pixels from the current context's atlas; sizes not in
// kFontSizes are a programming error.
ImFont* player_font(int size);

}  // namespace qib
