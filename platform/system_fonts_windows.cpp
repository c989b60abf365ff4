// Installed fonts are not looked up on Windows yet: characters outside the
// program's own fonts keep their stand-in there.
#include "platform/system_fonts.h"

namespace qib {

struct SystemFonts::FontList {};

SystemFonts::SystemFonts() = default;
SystemFonts::~SystemFonts() = default;

std::vector<SystemFontFace> SystemFonts::faces_for(char32_t) {
    return {};
}

}  // namespace qib
