// Wide-character text and UTF-8: Windows hands paths, the command line and
// dialog texts over as UTF-16 in wchar_t. The same code reads wchar_t as
// UTF-32 where it is 32 bits wide, so it runs and is tested everywhere.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace qib {

// Fails with invalid_text when `text` is not Unicode text: an unpaired
// surrogate, or a value past U+10FFFF.
Result<std::string> utf8_from_wide(std::wstring_view text);

// Each unit that is not Unicode text becomes U+FFFD.
std::string utf8_from_wide_lossy(std::wstring_view text);

// Each invalid part of `text` becomes U+FFFD, as replace_invalid_utf8 does.
std::wstring wide_from_utf8(std::string_view text);

}  // namespace qib
