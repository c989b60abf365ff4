#include "player/window/fonts.h"

#include <imgui.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "player/window/embedded_fonts.h"

namespace qib {
namespace {

// Latin, Greek and Cyrillic for track names, the ellipsis that cuts long
// texts, and the window's own symbols that the text face holds
// (⏏ U+23CF, ▶ U+25B6, ◉ U+25C9).
constexpr ImWchar kTextRanges[] = {
    0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000, 0x206F,
    0x23CF, 0x23CF, 0x25B6, 0x25B6, 0x25C9, 0x25C9, 0,
};
// ⏭ U+23ED, ⏮ U+23EE, ⏸ U+23F8, ⏹ U+23F9. (⚡ U+26A1 comes with the icons.)
constexpr ImWchar kSymbolRanges[] = {0x23ED, 0x23EE, 0x23F8, 0x23F9, 0};
constexpr float kSymbolScale = 1.6f;
constexpr float kSymbolLowering = 0.08f;

// Where an icon is found: its own code point when ImGui can look it up,
// else a private-use stand-in.
ImWchar icon_char(unsigned codepoint) {
    switch (codepoint) {
    case 0x1F4BE:
        return kSaveIconChar;
    case 0x1F4C2:
        return kOpenIconChar;
    default:
        return ImWchar(codepoint);
    }
}

ImFontConfig text_config() {
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;  // the data is static
    config.OversampleH = 2;
    config.OversampleV = 1;
    return config;
}

ImFont* add_sized_font(ImFontAtlas& atlas, int size, const AddedGlyphs* added) {
    ImFontConfig config = text_config();
    ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(embedded::text_font.data),
                                              int(embedded::text_font.size), float(size), &config,
                                              kTextRanges);
    // Empty ranges would stand for ImGui's default ones.
    if (added && !added->text_font_ranges.empty()) {
        config.MergeMode = true;
        atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(embedded::text_font.data),
                                   int(embedded::text_font.size), float(size), &config,
                                   added->text_font_ranges.data());
    }
    // The symbol face has a tall line for its size, so its transport symbols
    // come out small: it is taken larger and lowered onto the text's line.
    config.MergeMode = true;
    config.GlyphOffset.y = std::round(float(size) * kSymbolLowering);
    atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(embedded::symbol_font.data),
                               int(embedded::symbol_font.size), float(size) * kSymbolScale, &config,
                               kSymbolRanges);
    return font;
}

const AddedGlyphs* added_to(std::span<const AddedGlyphs> added, int size) {
    for (const AddedGlyphs& glyphs : added)
        if (glyphs.font_size == size) return &glyphs;
    return nullptr;
}

}  // namespace

void load_player_fonts(ImFontAtlas& atlas, std::span<const AddedGlyphs> added) {
    atlas.Clear();
    std::vector<std::pair<int, ImFont*>> fonts{
        {kBodyTextSize, add_sized_font(atlas, kBodyTextSize, added_to(added, kBodyTextSize))}};
    for (int size : kFontSizes)
        if (size != kBodyTextSize) fonts.emplace_back(size, add_sized_font(atlas, size, added_to(added, size)));

    std::vector<PaintedGlyph> icons;
    for (const embedded::EmbeddedIcon& icon : embedded::icons) {
        icons.push_back({icon_char(icon.codepoint), icon.width, icon.height, icon.advance, float(icon.offset_x),
                         float(icon.offset_y), icon.alpha});
    }
    struct Placed {
        int rect;
        const PaintedGlyph* glyph;
    };
    std::vector<Placed> placed;
    auto place = [&](ImFont* font, const PaintedGlyph& glyph) {
        const int rect = atlas.AddCustomRectFontGlyph(font, glyph.c, glyph.width, glyph.height, glyph.advance,
                                                      ImVec2(glyph.offset_x, glyph.offset_y));
        placed.push_back({rect, &glyph});
    };
    for (auto [size, font] : fonts) {
        for (std::size_t i = 0; i < icons.size(); ++i)
            if (embedded::icons[i].size == size) place(font, icons[i]);
        if (const AddedGlyphs* glyphs = added_to(added, size))
            for (const PaintedGlyph& glyph : glyphs->painted) place(font, glyph);
    }
    if (!atlas.Build()) throw std::runtime_error("the font atlas cannot be built");

    // Both pixel formats exist from here on; the renderer uploads one of them.
    unsigned char* alpha = nullptr;
    unsigned char* rgba = nullptr;
    int width = 0;
    int height = 0;
    atlas.GetTexDataAsAlpha8(&alpha, &width, &height);
    atlas.GetTexDataAsRGBA32(&rgba, &width, &height);
    for (const Placed& p : placed) {
        const ImFontAtlasCustomRect& rect = *atlas.GetCustomRectByIndex(p.rect);
        for (int y = 0; y < p.glyph->height; ++y) {
            for (int x = 0; x < p.glyph->width; ++x) {
                const unsigned char a = p.glyph->alpha[y * p.glyph->width + x];
                const int at = (rect.Y + y) * width + rect.X + x;
                alpha[at] = a;
                rgba[at * 4 + 0] = rgba[at * 4 + 1] = rgba[at * 4 + 2] = 255;
                rgba[at * 4 + 3] = a;
            }
        }
    }
}

ImFont* atlas_font(const ImFontAtlas& atlas, int size) {
    for (ImFont* font : atlas.Fonts)
        if (font->FontSize == float(size)) return font;
    return nullptr;
}

ImFont* player_font(int size) {
    if (ImFont* font = atlas_font(*ImGui::GetIO().Fonts, size)) return font;
    throw std::logic_error("no font of size " + std::to_string(size));
}

}  // namespace qib
