// Wide-character text as Windows hands it over (UTF-16; UTF-32 elsewhere)
// to and from UTF-8.
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>

#include "platform/wide_text.h"

namespace qib {
namespace {

// Builds a wide string from raw code unit values, each narrowed to wchar_t, so a test can spell
// out lone surrogates and reversed pairs that no literal could carry.
std::wstring units(std::initializer_list<unsigned> values) {
    std::wstring text;
    for (unsigned v : values) text.push_back(static_cast<wchar_t>(v));
    return text;
}

// The UTF-8 bytes of U+FFFD, which the lossy conversion writes in place of each unit it cannot
// decode.
const std::string kReplacement = "\xEF\xBF\xBD";

TEST(WideText, UnicodeTextRoundTrips) {
    const std::string texts[] = {"", "plain.qib", "C:\\Music\\Ça ira.qib", "日本語", "🎵 and 𝄞",
                                 "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"};
    for (const std::string& text : texts) {
        const std::wstring wide = wide_from_utf8(text);
        // Both conversions must give back exactly the original bytes, the empty string included.
        EXPECT_EQ(utf8_from_wide(wide), text) << text;
        EXPECT_EQ(utf8_from_wide_lossy(wide), text) << text;
    }
    // Outside the basic plane a character takes two UTF-16 units.
    EXPECT_EQ(wide_from_utf8("🎵"), sizeof(wchar_t) == 2 ? units({0xD83C, 0xDFB5}) : units({0x1F3B5}));
    EXPECT_EQ(wide_from_utf8("é"), units({0xE9}));
}

TEST(WideText, WhatIsNotUnicodeIsNothingOrTheReplacementCharacter) {
    const struct {
        const char* name;
        std::wstring wide;
        std::string lossy;
    } cases[] = {
        {"a lone high surrogate", units({'a', 0xD800, 'b'}), "a" + kReplacement + "b"},
        {"a lone low surrogate", units({0xDC00}), kReplacement},
        {"a high surrogate at the end", units({'x', 0xD83C}), "x" + kReplacement},
        {"a pair the wrong way round", units({0xDFB5, 0xD83C}), kReplacement + kReplacement},
    };
    // Strict conversion must fail with invalid_text, while the lossy one puts one replacement
    // character per unpaired surrogate; a reversed pair counts as two lone units, so it yields
    // two.
    for (const auto& c : cases) {
        const Result<std::string> text = utf8_from_wide(c.wide);
        ASSERT_FALSE(text) << c.name;
        EXPECT_EQ(text.error().kind, ErrorKind::invalid_text) << c.name;
        EXPECT_EQ(utf8_from_wide_lossy(c.wide), c.lossy) << c.name;
    }
}

TEST(WideText, InvalidUtf8BecomesTheReplacementCharacter) {
    EXPECT_EQ(wide_from_utf8("a\xFF" "b"), units({'a', 0xFFFD, 'b'}));
    // A sequence cut short yields a single U+FFFD.
    EXPECT_EQ(wide_from_utf8("\xE2\x82"), units({0xFFFD}));  // cut short
    // An encoded surrogate is expected to give one U+FFFD per byte, three in all.
    EXPECT_EQ(wide_from_utf8("\xED\xA0\x80"), units({0xFFFD, 0xFFFD, 0xFFFD}));  // an encoded surrogate
}

}  // namespace
}  // namespace qib
