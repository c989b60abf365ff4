// Characters beyond the built-in fonts' ranges, added to an ImGui context's
// atlas as the texts drawn need them: from the built-in text font where it
// has them, else from a font installed on the system. Texts note what their
// font lacks while a frame is laid out; the atlas is built again between
// frames, so start-up builds only the built-in ranges.
//
// ImWchar is 16 bits in Debian's ImGui, so only characters of the Basic
// Multilingual Plane can be added. Those above it, the ones no font has and
// controls keep drawing as "?". GUI thread only.
#pragma once

#include <memory>
#include <string_view>

struct ImGuiContext;
struct ImFontAtlas;

namespace qib {

class ExtraGlyphs {
public:
    // Serves want_glyphs() in `context` (through its io.UserData) from now
    // on; it must outlive every frame drawn in the context.
    explicit ExtraGlyphs(ImGuiContext& context);
    ~ExtraGlyphs();
    ExtraGlyphs(const ExtraGlyphs&) = delete;
    ExtraGlyphs& operator=(const ExtraGlyphs&) = delete;

    // During a frame: notes the characters of `text` (UTF-8) that the font
    // of `font_size` lacks and that were not looked for in vain before.
    void want(std::string_view text, int font_size);

    // Characters were noted since the last grow(): another frame should
    // follow to draw them.
    bool wanting() const;

    // Between frames: looks the noted characters up and builds `atlas` again
    // with every character found so far. True when it was built again, so
    // the renderer must make its font texture again.
    bool grow(ImFontAtlas& atlas);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// ExtraGlyphs::want of the current context's ExtraGlyphs; nothing when it
// has none.
void want_glyphs(std::string_view text, int font_size);

}  // namespace qib
