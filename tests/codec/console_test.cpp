#include <gtest/gtest.h>

#include "codec/console.h"

namespace qib {
namespace {

TEST(FormatSize, UnitsAndRounding) {
    const std::vector<std::pair<std::uint64_t, std::string>> cases{
        {0, "0.00 B"},
        {1023, "1023.00 B"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {1152, "1.12 KB"},  // 1.125, a tie, goes to even
        {1048575, "1024.00 KB"},
        {1048576, "1.00 MB"},
        {1073741824, "1.00 GB"},
        {std::uint64_t{1} << 40, "1.00 TB"},
        {std::uint64_t{1} << 50, "1024.00 TB"},
        {UINT64_MAX, "16777216.00 TB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(format_size(bytes), text) << bytes;
}

std::string bar(std::size_t full) {
    std::string s;
    for (std::size_t i = 0; i < 30; ++i) s += i < full ? "█" : "░";
    return s;
}

TEST(ProgressLine, LayoutAndCellCounts) {
    EXPECT_EQ(format_progress("Analyzing", 0, 0, 1.0),
              "\r  Analyzing  ▐" + bar(0) + "▌   0.0%  ETA 0s");
    EXPECT_EQ(format_progress("Optimizing", 30, 30, 2.0),
              "\r  Optimizing ▐" + bar(30) + "▌ 100.0%  ETA 0s");
    EXPECT_EQ(format_progress("A-much-longer-label", 1, 2, 0.0),
              "\r  A-much-longer-label ▐" + bar(15) + "▌  50.0%  ETA 0s");
    // 5 of 30 computes to just under 5 cells in double arithmetic.
    EXPECT_EQ(format_progress("Optimizing", 5, 30, 5.0),
              "\r  Optimizing ▐" + bar(4) + "▌  16.7%  ETA 25s");
    // ETA 2.5 s is a tie and goes to the even 2.
    const std::string tie = format_progress("x", 2, 3, 5.0);
    EXPECT_EQ(tie.substr(tie.size() - 6), "ETA 2s");
}

TEST(ProgressLine, OneCellShortForSomeCurrents) {
    for (std::uint64_t current : {5, 7, 10, 14, 20, 28}) {
        EXPECT_NE(format_progress("x", current, 30, 1.0).find("▐" + bar(current - 1) + "▌"),
                  std::string::npos)
            << current;
    }
    EXPECT_NE(format_progress("x", 15, 30, 1.0).find("▐" + bar(15) + "▌"), std::string::npos);
}

TEST(Banner, FourLinesOf61CharactersBetweenEmptyLines) {
    testing::internal::CaptureStdout();
    print_banner();
    flush_out();
    const std::string text = testing::internal::GetCapturedStdout();
    const std::string edge = [] {
        std::string s;
        for (int i = 0; i < 59; ++i) s += "═";
        return s;
    }();
    EXPECT_EQ(text, "\n╔" + edge + "╗\n" +
                        "║                  QIB Audio Codec v1.0.0                   ║\n" +
                        "║                Ostravel Spectral Transform                ║\n" + "╚" +
                        edge + "╝\n\n");
}

// Tag text reaches the terminal: every control character becomes U+FFFD, so
// no escape sequence in a title can act, and so does every bidirectional
// control, so no title reads as other text; printable text is unchanged.
TEST(PrintableText, ReplacesControlCharactersOnly) {
    const std::string r = "\xEF\xBF\xBD";
    // Beside the bidirectional controls: U+2029, U+202F, U+2065, U+206A, U+2000.
    const std::string neighbours = "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xE2\x80\x80";
    const std::vector<std::pair<std::string, std::string>> cases{
        {"\x1b[2J\x1b[H", r + "[2J" + r + "[H"},                // clear the screen
        {"\x1b]0;owned\x07Song", r + "]0;owned" + r + "Song"},  // retitle the window
        {"a\rb\nc\td", "a" + r + "b" + r + "c" + r + "d"},
        {std::string("x\0y", 3), "x" + r + "y"},
        {"\x7f", r},                                           // DEL
        {"\xC2\x9B" "2K\xC2\x80\xC2\x9F", r + "2K" + r + r},  // C1: CSI, U+0080, U+009F
        // Bidirectional controls: the right-to-left override that makes
        // "song<U+202E>3pm.exe" read "songexe.mp3", then every embedding,
        // override and isolate (U+202A to U+202E, U+2066 to U+2069).
        {"song\xE2\x80\xAE" "3pm.exe", "song" + r + "3pm.exe"},
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE", r + r + r + r + r},
        {"a\xE2\x81\xA6" "b\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "a" + r + "b" + r + r + r},
        {neighbours, neighbours},
        {"Motörhead – Ça ira 日本 🎵 \xC2\xA0\xC2\xA9", "Motörhead – Ça ira 日本 🎵 \xC2\xA0\xC2\xA9"},
        {"", ""},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(printable_text(text), shown) << text;
}

}  // namespace
}  // namespace qib
