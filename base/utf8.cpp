/*
 * Decodes and checks UTF-8 one sequence at a time: validation and repair both step through the
 * text with decode_utf8, and repair, on a refused sequence, writes one U+FFFD and skips the bytes
 * that maximal_invalid_subpart measures.
 */
#include "base/utf8.h"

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
    // The lead byte's high bits give the length and the least code point that length may carry, so
    // overlong forms are refused below; a continuation byte or 0xF8 upward as lead falls to the
    // final else.
    if ((lead & 0xE0) == 0xC0) { length = 2; least = 0x80; }
    else if ((lead & 0xF0) == 0xE0) { length = 3; least = 0x800; }
    else if ((lead & 0xF8) == 0xF0) { length = 4; least = 0x10000; }
    else return 0;
    // Compared as a remaining count, so a sequence cut by the end is refused without reading past
    // it; `i` inside `text` keeps the subtraction from wrapping.
    if (text.size() - i < length) return 0;
    // 0x7F >> length keeps the lead's payload bits: for length 3 the mask is 0x0F, so lead 0xE2
    // contributes 2.
    char32_t value = lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(i + k) & 0x3Fu);
    }
    // Example: C0 80 decodes to 0, below least 0x80, so it is refused as overlong.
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

namespace {

// Length of the longest prefix of `text[i..]` that could still begin a valid
// sequence, at least 1: the bytes one U+FFFD stands for.
std::size_t maximal_invalid_subpart(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length;
    // Unlike decode_utf8, the second byte is checked against the range its lead allows (E0 needs
    // A0 to BF, ED stops at 9F, F0 starts at 90, F4 stops at 8F), so a byte that already rules the
    // sequence out ends the subpart.
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        // C0, C1, continuation bytes and F5 upward begin nothing, so each is replaced alone.
        return 1;
    }
    std::size_t k = 1;
    while (k < length && i + k < text.size()) {
        const unsigned char b = byte(i + k);
        if (k == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) break;
        ++k;
    }
    // Example: E2 82 41 gives 2, so E2 82 becomes one U+FFFD and 41 is decoded next.
    return k;
}

}  // namespace

std::string replace_invalid_utf8(std::string_view bytes) {
    std::string out;
    // Only a first guess: each U+FFFD takes three bytes even for a one-byte subpart, so the output
    // can grow past it.
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        char32_t c;
        std::size_t length = decode_utf8(bytes, i, c);
        if (length != 0) {
            out.append(bytes.substr(i, length));
        } else {
            out.append("\xEF\xBF\xBD");
            length = maximal_invalid_subpart(bytes, i);
        }
        i += length;
    }
    return out;
}

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace qib
