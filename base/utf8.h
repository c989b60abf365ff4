// UTF-8 text: the one decoder that the record reader, the tag reader, the
// argument layer and the playlist reader share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qib {

// Decodes the sequence starting at `text[i]` into `c` and returns its length
// (1 to 4); 0 when it is not UTF-8 (a stray or missing continuation byte, a
// sequence cut by the end, an overlong form, a surrogate or a code point past
// U+10FFFF). `i` must be inside `text`.
std::size_t decode_utf8(std::string_view text, std::size_t i, char32_t& c);

bool is_valid_utf8(std::string_view text);

// `bytes` with every maximal run that cannot start or continue a valid
// sequence replaced by U+FFFD (one per maximal subpart, as Unicode recommends).
std::string replace_invalid_utf8(std::string_view bytes);

// White space as Unicode defines it (White_Space=yes).
bool is_unicode_white_space(char32_t c);

}  // namespace qib
