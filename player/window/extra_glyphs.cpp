#include "player/window/extra_glyphs.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/system_fonts.h"
#include "player/window/embedded_fonts.h"
#include "player/window/fonts.h"

namespace qib {
namespace {

// Controls, surrogates, private use (whose meaning is each font's own) and
// the specials, among them U+FFFD, which ImGui's decoder also makes of
// anything above U+FFFF: none of them is looked for.
bool may_be_added(unsigned c) {
    return c >= 0x20 && !(c >= 0x7F && c < 0xA0) && !(c >= 0xD800 && c <= 0xF8FF) && c < 0xFFF0;
}

std::vector<ImWchar> to_ranges(const std::set<ImWchar>& chars) {
    std::vector<ImWchar> ranges;
    for (ImWchar c : chars) {
        if (!ranges.empty() && ranges.back() + 1 == c) {
            ranges.back() = c;
        } else {
            ranges.push_back(c);
            ranges.push_back(c);
        }
    }
    if (!ranges.empty()) ranges.push_back(0);
    return ranges;
}

// An installed font file read whole, for stb_truetype to rasterise from.
struct LoadedFace {
    std::vector<unsigned char> data;
    stbtt_fontinfo info{};
};

std::unique_ptr<LoadedFace> load_face(const SystemFontFace& face) {
    std::ifstream in(face.file, std::ios::binary | std::ios::ate);
    if (!in) return nullptr;
    auto loaded = std::make_unique<LoadedFace>();
    loaded->data.resize(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
    in.seekg(0);
    if (loaded->data.size() < 12 ||
        !in.read(reinterpret_cast<char*>(loaded->data.data()), std::streamsize(loaded->data.size()))) {
        return nullptr;
    }
    const int offset = stbtt_GetFontOffsetForIndex(loaded->data.data(), face.index);
    if (offset < 0 || !stbtt_InitFont(&loaded->info, loaded->data.data(), offset)) return nullptr;
    return loaded;
}

struct Bitmap {
    std::vector<unsigned char> alpha;
    PaintedGlyph glyph{};  // its alpha points into `alpha` once it is handed on
};

// A glyph of another face rasterised for `font`: its em as large as the
// text font's, on the same baseline, centred in a whole number of
// character cells (at least one), so wide characters keep to the
// monospace grid.
Bitmap paint(const stbtt_fontinfo& face, int glyph, ImWchar c, float em_pixels, const ImFont& font) {
    const float scale = stbtt_ScaleForMappingEmToPixels(&face, em_pixels);
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBox(&face, glyph, scale, scale, &x0, &y0, &x1, &y1);
    Bitmap bitmap;
    // A blank glyph still takes a pixel in the atlas.
    const int width = std::max(x1 - x0, 1);
    const int height = std::max(y1 - y0, 1);
    bitmap.alpha.assign(std::size_t(width) * std::size_t(height), 0);
    if (x1 > x0 && y1 > y0)
        stbtt_MakeGlyphBitmap(&face, bitmap.alpha.data(), width, height, width, scale, scale, glyph);

    int advance_units = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&face, glyph, &advance_units, &bearing);
    const float own_advance = float(advance_units) * scale;
    const float cell = font.FindGlyph('0')->AdvanceX;
    const float advance = std::max(1.0f, std::round(own_advance / cell)) * cell;
    const float offset_x = std::round((advance - own_advance) / 2) + float(x0);
    bitmap.glyph = {c, width, height, advance, offset_x, font.Ascent + float(y0), nullptr};
    return bitmap;
}

}  // namespace

struct ExtraGlyphs::State {
    stbtt_fontinfo text_font{};
    SystemFonts system_fonts;
    std::map<SystemFontFace, std::unique_ptr<LoadedFace>> faces;  // null: unusable
    std::map<int, std::set<ImWchar>> wanted;                      // by text size
    std::map<int, std::set<ImWchar>> from_text_font;              // by text size
    std::map<int, std::map<ImWchar, Bitmap>> painted;             // by text size
    std::set<ImWchar> unavailable;
    std::vector<AddedGlyphs> built;  // what the atlas was built with, alive as long as it

    // The text font's em in pixels at a text size (ImGui's builder gives
    // its line, ascender - descender, the text size).
    float em_pixels(int size) const {
        return float(size) * stbtt_ScaleForPixelHeight(&text_font, 1.0f) /
               stbtt_ScaleForMappingEmToPixels(&text_font, 1.0f);
    }

    // `c` from the first installed face that has it and loads.
    std::optional<Bitmap> paint_from_system(ImWchar c, int size, const ImFont& font) {
        for (const SystemFontFace& face : system_fonts.faces_for(c)) {
            auto [at, fresh] = faces.try_emplace(face);
            if (fresh) at->second = load_face(face);
            if (!at->second) continue;
            const int glyph = stbtt_FindGlyphIndex(&at->second->info, c);
            if (glyph != 0) return paint(at->second->info, glyph, c, em_pixels(size), font);
        }
        return std::nullopt;
    }

    void build(ImFontAtlas& atlas) {
        built.clear();
        std::set<int> sizes;
        for (const auto& [size, chars] : from_text_font) sizes.insert(size);
        for (const auto& [size, bitmaps] : painted) sizes.insert(size);
        for (int size : sizes) {
            AddedGlyphs glyphs{size, to_ranges(from_text_font[size]), {}};
            for (auto& [c, bitmap] : painted[size]) {
                bitmap.glyph.alpha = bitmap.alpha.data();
                glyphs.painted.push_back(bitmap.glyph);
            }
            built.push_back(std::move(glyphs));
        }
        load_player_fonts(atlas, built);
    }
};

ExtraGlyphs::ExtraGlyphs(ImGuiContext& context) : state_(std::make_unique<State>()) {
    const unsigned char* text_font = embedded::text_font.data;
    stbtt_InitFont(&state_->text_font, text_font, stbtt_GetFontOffsetForIndex(text_font, 0));
    context.IO.UserData = this;
}

ExtraGlyphs::~ExtraGlyphs() = default;

void ExtraGlyphs::want(std::string_view text, int font_size) {
    const ImFont* font = atlas_font(*ImGui::GetIO().Fonts, font_size);
    if (!font) return;
    const char* at = text.data();
    const char* end = at + text.size();
    while (at < end) {
        unsigned c = 0;
        const int length = ImTextCharFromUtf8(&c, at, end);
        if (length <= 0) break;
        at += length;
        if (may_be_added(c) && !font->FindGlyphNoFallback(ImWchar(c)) && !state_->unavailable.contains(ImWchar(c)))
            state_->wanted[font_size].insert(ImWchar(c));
    }
}

bool ExtraGlyphs::wanting() const {
    return !state_->wanted.empty();
}

bool ExtraGlyphs::grow(ImFontAtlas& atlas) {
    State& state = *state_;
    const std::map<int, std::set<ImWchar>> wanted = std::exchange(state.wanted, {});
    bool found = false;
    for (const auto& [size, chars] : wanted) {
        const ImFont* font = atlas_font(atlas, size);
        if (!font) continue;
        for (ImWchar c : chars) {
            if (stbtt_FindGlyphIndex(&state.text_font, c) != 0) {
                state.from_text_font[size].insert(c);
                found = true;
            } else if (std::optional<Bitmap> bitmap = state.paint_from_system(c, size, *font)) {
                state.painted[size][c] = std::move(*bitmap);
                found = true;
            } else {
                state.unavailable.insert(c);
            }
        }
    }
    if (!found) return false;
    state.build(atlas);
    // Whatever the build still left out is not looked for again.
    for (const auto& [size, chars] : wanted) {
        const ImFont* font = atlas_font(atlas, size);
        for (ImWchar c : chars)
            if (!font || !font->FindGlyphNoFallback(c)) state.unavailable.insert(c);
    }
    return true;
}

void want_glyphs(std::string_view text, int font_size) {
    if (auto* glyphs = static_cast<ExtraGlyphs*>(ImGui::GetIO().UserData)) glyphs->want(text, font_size);
}

}  // namespace qib
