/*
 * Converts between UTF-8 and wchar_t text, which is read as UTF-16 when wchar_t is 16 bits wide
 * and as UTF-32 otherwise. each_code_point walks the wide units, joins surrogate pairs and passes
 * each invalid unit to a callback. The strict conversion uses that callback to fail, and the lossy
 * one uses it to write U+FFFD. The reverse direction repairs the UTF-8 first, then decodes it and
 * splits code points above U+FFFF into surrogate pairs where wchar_t is 16 bits.
 */
#include "platform/wide_text.h"

#include "base/utf8.h"

namespace qib {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // Two bytes hold up to 11 bits: U+00E9 gives 0xC3 0xA9.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        // Four bytes hold 21 bits; the callers here pass no value past 0x10FFFF.
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Calls `put` with each code point of `text` and `bad` for each unit that is
// not one; false when `bad` asks to stop.
template <typename Put, typename Bad>
bool each_code_point(std::wstring_view text, Put put, Bad bad) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto unit = static_cast<char32_t>(text[i]);
        // Past the end, next is 0, so a trailing high surrogate is left unpaired and is reported
        // as bad.
        const auto next = i + 1 < text.size() ? static_cast<char32_t>(text[i + 1]) : char32_t{0};
        if (sizeof(wchar_t) == 2 && unit >= 0xD800 && unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            put(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
            ++i;
        } else if (is_surrogate(unit) || unit > 0x10FFFF) {
            if (!bad()) return false;
        } else {
            put(unit);
        }
    }
    return true;
}

}  // namespace

Result<std::string> utf8_from_wide(std::wstring_view text) {
    std::string out;
    if (!each_code_point(text, [&out](char32_t c) { append_utf8(out, c); }, [] { return false; })) {
        return fail(ErrorKind::invalid_text, "not Unicode text: an unpaired surrogate or a value past U+10FFFF");
    }
    return out;
}

std::string utf8_from_wide_lossy(std::wstring_view text) {
    std::string out;
    each_code_point(text, [&out](char32_t c) { append_utf8(out, c); },
                    [&out] {
                        append_utf8(out, kReplacement);
                        return true;
                    });
    return out;
}

std::wstring wide_from_utf8(std::string_view text) {
    // After this repair, decode_utf8 meets only valid sequences; it returns the number of bytes it
    // consumed.
    const std::string valid = replace_invalid_utf8(text);
    std::wstring out;
    for (std::size_t i = 0; i < valid.size();) {
        char32_t c = 0;
        i += decode_utf8(valid, i, c);
        if constexpr (sizeof(wchar_t) == 2) {
            if (c >= 0x10000) {
                // U+1F600 splits into D83D and DE00.
                out.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
                out.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
                continue;
            }
        }
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

}  // namespace qib
