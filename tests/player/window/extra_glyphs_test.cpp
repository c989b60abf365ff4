// Characters beyond the built-in fonts' ranges: texts ask for what their
// font lacks, and between frames the atlas gains the glyphs from the
// built-in text font or an installed font, in whole character cells.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "player/view/playlist_rows.h"
#include "player/window/extra_glyphs.h"
#include "player/window/fonts.h"
#include "player/window/frame_update.h"
#include "player/window/widgets.h"
#include "tests/player/player_fixtures.h"
#include "tests/support/imgui_harness.h"

namespace qib::test {
namespace {

constexpr int kTrackLineSize = 13;

float cell(int size) {
    return player_font(size)->FindGlyph('0')->AdvanceX;
}

// Laid out in the row font, as the rows measure their texts.
float row_width(const std::string& text) {
    return player_font(kRowFontSize)->CalcTextSizeA(float(kRowFontSize), FLT_MAX, 0, text.c_str()).x;
}

// How many of the glyph's atlas pixels carry coverage.
int covered_pixels(const ImFontGlyph& glyph) {
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    int covered = 0;
    for (int y = int(glyph.V0 * float(height)); y < int(glyph.V1 * float(height)); ++y)
        for (int x = int(glyph.U0 * float(width)); x < int(glyph.U1 * float(width)); ++x)
            covered += pixels[y * width + x] > 64;
    return covered;
}

TEST(ExtraGlyphs, TextsAskOnlyForCharactersAFontMayAdd) {
    struct Case {
        const char* text;
        bool asks;
    };
    const Case cases[] = {
        {"Ol\xC3\xA9 \xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1 \xD0\x9C\xD0\xB8\xD1\x80 \xE2\x80\xA6", false},
        {"\xE6\x97\xA5\xE6\x9C\xAC", true},  // 日本
        {"\xE1\x83\xA5", true},              // ქ, Georgian
        // Above U+FFFF (😀), controls, private use, U+FFFD and broken UTF-8.
        {"\xF0\x9F\x98\x80 \t \xC2\x85 \xEE\x80\x80 \xEF\x80\x80 \xEF\xBF\xBD \xE6\x97", false},
    };
    for (const Case& c : cases) {
        ImGuiHarness ui;
        ui.glyphs().want(c.text, kRowFontSize);
        EXPECT_EQ(ui.glyphs().wanting(), c.asks) << c.text;
        EXPECT_EQ(ui.glyphs().grow(*ImGui::GetIO().Fonts), c.asks) << c.text;
    }
}

TEST(ExtraGlyphs, TheAtlasGainsTheGlyphsInWholeCellsAtTheSizeThatAskedOnly) {
    ImGuiHarness ui;
    const std::string latin = "01. Unknown - Unknown 10:05";
    const float latin_width = ui::text_size(latin.c_str(), kRowFontSize).x;
    // 日 from an installed CJK font, ก from an installed Thai font, ქ from
    // the built-in text font.
    ui.glyphs().want("\xE6\x97\xA5 \xE0\xB8\x81 \xE1\x83\xA5", kRowFontSize);
    ASSERT_TRUE(ui.glyphs().grow(*ImGui::GetIO().Fonts));

    const ImFont* font = player_font(kRowFontSize);
    struct Expected {
        ImWchar c;
        float cells;
    };
    for (const Expected& e : {Expected{0x65E5, 2}, Expected{0x0E01, 1}, Expected{0x10E5, 1}}) {
        const ImFontGlyph* glyph = font->FindGlyphNoFallback(e.c);
        ASSERT_NE(glyph, nullptr) << std::hex << e.c;
        EXPECT_FLOAT_EQ(glyph->AdvanceX, e.cells * cell(kRowFontSize)) << std::hex << e.c;
        EXPECT_GE(glyph->X0, -1.0f) << std::hex << e.c;
        EXPECT_LE(glyph->X1, glyph->AdvanceX + 1) << std::hex << e.c;
        EXPECT_GE(glyph->Y0, 0.0f) << std::hex << e.c;
        EXPECT_LE(glyph->Y1, float(kRowFontSize) + 2) << std::hex << e.c;
        EXPECT_GE(covered_pixels(*glyph), 6) << std::hex << e.c;
    }
    EXPECT_EQ(player_font(kTrackLineSize)->FindGlyphNoFallback(0x65E5), nullptr);
    EXPECT_EQ(ui::text_size(latin.c_str(), kRowFontSize).x, latin_width) << "today's texts keep their layout";

    ui.glyphs().want("\xE6\x97\xA5", kRowFontSize);
    EXPECT_FALSE(ui.glyphs().wanting()) << "a glyph once added is not asked for again";
}

TEST(ExtraGlyphs, ACharacterNoFontHasIsLookedForOnceAndStaysAQuestionMark) {
    ImGuiHarness ui;
    const char* unassigned = "\xCD\xB8";  // U+0378
    ui.glyphs().want(unassigned, kRowFontSize);
    ASSERT_TRUE(ui.glyphs().wanting());
    EXPECT_FALSE(ui.glyphs().grow(*ImGui::GetIO().Fonts));
    ui.glyphs().want(unassigned, kRowFontSize);
    EXPECT_FALSE(ui.glyphs().wanting());
    EXPECT_EQ(player_font(kRowFontSize)->FindGlyph(0x0378)->Codepoint, unsigned('?'));
}

TEST(ExtraGlyphs, JapaneseRowsAndTrackLineDrawTheirGlyphsAndAreCutToTheirWidth) {
    PlayerApp app = new_player_app(open_test_stream());
    ViewState view;
    ImGuiHarness ui;
    // 坂本龍一 - 戦場のメリークリスマス twice, cut after several passes, and a
    // short one.
    const std::string artist = "\xE5\x9D\x82\xE6\x9C\xAC\xE9\xBE\x8D\xE4\xB8\x80";
    const std::string christmas =
        "\xE6\x88\xA6\xE5\xA0\xB4\xE3\x81\xAE\xE3\x83\xA1\xE3\x83\xAA\xE3\x83\xBC\xE3\x82\xAF\xE3\x83\xAA"
        "\xE3\x82\xB9\xE3\x83\x9E\xE3\x82\xB9";
    const std::string title = christmas + "\xE3\x80\x80" + christmas;  // joined by U+3000
    // The track line shows the first entry's tags once it is loaded (1 kHz
    // mono keeps the file small).
    load_entry(app, encoded_tone_file(christmas, 1.0, 1000, 1));
    std::vector<Track> tracks{new_track("a.qib"), new_track("b.qib")};
    tracks[0].artist = artist;
    tracks[0].title = title;
    tracks[0].duration_text = "10:05";
    tracks[1].title = "\xE6\x97\xA5";  // 日
    app.playlist->append(std::move(tracks));
    const auto draw = [&] { show_central_panel(app, view, PlayTime{0}); };

    ui.frame(draw);
    EXPECT_TRUE(ui.glyphs().wanting());
    ui.frame(draw);
    EXPECT_FALSE(ui.glyphs().wanting());
    for (int size : {kRowFontSize, kTrackLineSize})
        EXPECT_NE(player_font(size)->FindGlyphNoFallback(0x6226), nullptr) << "戦 at " << size;

    std::vector<ui::LoggedItem> rows;
    std::string shown;
    for (const ui::LoggedItem& item : ui.items()) {
        if (item.kind == "row") rows.push_back(item);
        if (item.kind == "label" && item.text.rfind("02. ", 0) == 0) shown = item.text;
    }
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(shown.substr(shown.size() - 3), "...");
    const std::string full = "02. " + artist + " - " + title;
    EXPECT_EQ(full.compare(0, shown.size() - 3, shown, 0, shown.size() - 3), 0) << "cut between characters";
    const float budget = width(rows[1]) - row_width("10:05") - 10;
    EXPECT_LE(row_width(shown), budget);
    // One character more (wide, 3 bytes of UTF-8) would not have fitted.
    const std::string longer = full.substr(0, shown.size() - 3 + 3) + "...";
    EXPECT_GT(row_width(longer), budget);
    const ui::LoggedItem short_row = ui.find("label", "03. Unknown - \xE6\x97\xA5");
    EXPECT_NEAR(width(short_row), 16 * cell(kRowFontSize), 0.01) << "14 cells and two for the CJK character";
}

}  // namespace
}  // namespace qib::test
