// The fonts built into the player: every symbol the window shows is a real
// glyph at every text size, never ImGui's fallback.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>

#include "player/window/fonts.h"
#include "tests/support/imgui_harness.h"

namespace qib {
namespace {

TEST(PlayerFonts, EverySymbolIsAGlyphAtEverySize) {
    test::ImGuiHarness harness;
    // ⚡ ⏮ ▶ ⏸ ⏹ ⏭ ⏏ ◉ and the two icons' stand-ins, the ellipsis of cut texts.
    const ImWchar symbols[] = {0x26A1, 0x23EE, 0x25B6, 0x23F8, 0x23F9, 0x23ED, 0x23CF, 0x25C9,
                               kSaveIconChar, kOpenIconChar, 0x2026, 'A', 0x00E9};
    for (int size : kFontSizes) {
        ImFont* font = player_font(size);
        EXPECT_EQ(font->FontSize, float(size));
        for (ImWchar symbol : symbols) {
            const ImFontGlyph* glyph = font->FindGlyphNoFallback(symbol);
            ASSERT_NE(glyph, nullptr) << "U+" << std::hex << symbol << " at size " << std::dec << size;
            EXPECT_TRUE(glyph->Visible) << "U+" << std::hex << symbol << " at size " << std::dec << size;
            EXPECT_GT(glyph->AdvanceX, 0.0f);
        }
    }
    EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0], player_font(kBodyTextSize)) << "body text is the default font";
    EXPECT_THROW(player_font(14), std::logic_error);
}

// The icons are painted into the atlas by hand: their pixels must carry
// coverage, sit inside the line and take at least one character cell.
TEST(PlayerFonts, IconsArePaintedIntoTheAtlas) {
    test::ImGuiHarness harness;
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    unsigned char* pixels = nullptr;
    int atlas_width = 0;
    int atlas_height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &atlas_width, &atlas_height);
    for (int size : kFontSizes) {
        for (ImWchar icon : {ImWchar(kSaveIconChar), ImWchar(kOpenIconChar), ImWchar(0x26A1)}) {
            const ImFontGlyph* glyph = player_font(size)->FindGlyphNoFallback(icon);
            ASSERT_NE(glyph, nullptr);
            EXPECT_GE(glyph->Y0, 0.0f);
            EXPECT_LE(glyph->Y1, float(size) + 1.0f) << "size " << size;
            EXPECT_GE(glyph->AdvanceX + 0.01f, player_font(size)->FindGlyph('0')->AdvanceX) << "at least a character cell";
            const int x0 = int(glyph->U0 * float(atlas_width) + 0.5f);
            const int x1 = int(glyph->U1 * float(atlas_width) + 0.5f);
            const int y0 = int(glyph->V0 * float(atlas_height) + 0.5f);
            const int y1 = int(glyph->V1 * float(atlas_height) + 0.5f);
            int covered = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) covered += pixels[(y * atlas_width + x) * 4 + 3] > 64;
            EXPECT_GE(covered, std::max(x1 - x0, y1 - y0)) << "size " << size;  // a line drawing at least
        }
    }
}

}  // namespace
}  // namespace qib
