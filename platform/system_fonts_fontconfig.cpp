// The installed fonts through fontconfig, sorted once for "monospace".
#include "platform/system_fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>

namespace qib {
namespace {

bool outline_font(FcPattern* font) {
    FcBool flag = FcFalse;
    if (FcPatternGetBool(font, FC_COLOR, 0, &flag) == FcResultMatch && flag) return false;
    if (FcPatternGetBool(font, FC_SCALABLE, 0, &flag) == FcResultMatch && !flag) return false;
    FcChar8* format = nullptr;
    if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) return false;
    const char* name = reinterpret_cast<const char*>(format);
    return std::strcmp(name, "TrueType") == 0 || std::strcmp(name, "CFF") == 0;
}

}  // namespace

struct SystemFonts::FontList {
    FcFontSet* sorted = nullptr;  // null when fontconfig cannot start

    FontList() {
        if (!FcInit()) return;
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("monospace"));
        if (!pattern) return;
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        // Untrimmed: a colour font that covers a character first must not
        // hide an outline font after it.
        sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
        FcPatternDestroy(pattern);
    }
    ~FontList() {
        if (sorted) FcFontSetDestroy(sorted);
    }
    FontList(const FontList&) = delete;
    FontList& operator=(const FontList&) = delete;
};

SystemFonts::SystemFonts() = default;
SystemFonts::~SystemFonts() = default;

std::vector<SystemFontFace> SystemFonts::faces_for(char32_t character) {
    if (!list_) list_ = std::make_unique<FontList>();
    std::vector<SystemFontFace> faces;
    if (!list_->sorted) return faces;
    for (int i = 0; i < list_->sorted->nfont; ++i) {
        FcPattern* font = list_->sorted->fonts[i];
        FcCharSet* charset = nullptr;
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch ||
            !FcCharSetHasChar(charset, FcChar32(character)) || !outline_font(font)) {
            continue;
        }
        FcChar8* file = nullptr;
        int index = 0;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        // The upper bits name an instance of a variable font: the face is the same.
        SystemFontFace face{reinterpret_cast<const char*>(file), index & 0xFFFF};
        if (std::find(faces.begin(), faces.end(), face) == faces.end()) faces.push_back(std::move(face));
    }
    return faces;
}

}  // namespace qib
