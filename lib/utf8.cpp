/*
 * Decodes one UTF-8 sequence at a time, rejecting truncated, overlong, surrogate and
 * above-U+10FFFF forms, and checks a whole string by stepping through it with that decoder.
 * Callers of decode_utf8 must pass i below text.size(), because the lead byte is read before any
 * length check.
 */
#include "utf8.h"

namespace qib {

std::size_t decode_utf8(std::string_view text, std::size_t i, char32_t& c) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    std::size_t length;
    char32_t least;
    if ((lead & 0xE0) == 0xC0) { length = 2; least = 0x80; }
    else if ((lead & 0xF0) == 0xE0) { length = 3; least = 0x800; }
    else if ((lead & 0xF8) == 0xF0) { length = 4; least = 0x10000; }
    else return 0;
    if (text.size() - i < length) return 0;
    // Keeps the lead byte's payload bits: for length 3, 0x7F >> 3 = 0x0F keeps the low four bits
    // of 0xE0 to 0xEF.
    char32_t value = lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(i + k) & 0x3Fu);
    }
    // Overlong forms fail here: C0 80 decodes to 0, below least 0x80.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    c = value;
    return length;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t c;
        const std::size_t length = decode_utf8(text, i, c);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace qib
