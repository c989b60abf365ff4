// The fonts installed on the system, for characters that the program's own
// fonts lack: which font files can draw a character, best first.
#pragma once

#include <compare>
#include <filesystem>
#include <memory>
#include <vector>

namespace qib {

// One face of a font file; a collection file holds several, by index.
struct SystemFontFace {
    std::filesystem::path file;
    int index = 0;
    auto operator<=>(const SystemFontFace&) const = default;
};

// Looks characters up among the installed outline fonts (TrueType or CFF
// outlines; no colour and no bitmap fonts), in the order the system prefers
// them for monospace text. The system's font list is read at the first
// lookup, not before. One thread uses an instance.
class SystemFonts {
public:
    SystemFonts();
    ~SystemFonts();
    SystemFonts(const SystemFonts&) = delete;
    SystemFonts& operator=(const SystemFonts&) = delete;

    // The faces that have a glyph for `character`, best first; none when no
    // installed font has one.
    std::vector<SystemFontFace> faces_for(char32_t character);

private:
    struct FontList;
    std::unique_ptr<FontList> list_;
};

}  // namespace qib
