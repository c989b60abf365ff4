// Fitting a line of text into a width: the search gives the cut that taking
// one character a pass gives, and reads no more of a long text than shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "player/view/line_fit.h"

namespace qib::test {
namespace {

bool starts_character(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

// A font of uneven advances laid out as the window's is: 7 for ASCII and
// two-byte characters, 14 for wider ones, nothing for '\r', U+200B and a
// character cut short, and a new line at '\n'; a text is as wide as its
// widest line.
float uneven_width(std::string_view text) {
    float widest = 0, line = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!starts_character(text[i]) || c == '\r') continue;
        const std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        std::size_t end = i + 1;
        while (end < text.size() && end < i + length && !starts_character(text[end])) ++end;
        if (end < i + length) continue;
        if (c == '\n') {
            widest = std::max(widest, line);
            line = 0;
        } else if (length <= 2) {
            line += 7;
        } else if (text.substr(i, 3) != "\u200B") {
            line += 14;
        }
    }
    return std::max(widest, line);
}

// The shortening as a row did it before it searched: the whole shown text
// measured again after every character taken.
std::string one_character_a_pass(const std::string& text, float budget, const TextWidth& width) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (starts_character(text[i])) starts.push_back(i);
    std::size_t kept = starts.size();
    bool first_pass = true;
    std::string shown = text;
    while (width(shown) > budget && shown.size() >= 4) {
        kept = first_pass ? (kept >= 3 ? kept - 3 : 0) : kept - 1;
        first_pass = false;
        shown = text.substr(0, kept < starts.size() ? starts[kept] : text.size()) + "...";
    }
    return shown;
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

TEST(LineFit, TheSearchCutsWhereOneCharacterAPassDid) {
    const std::string cjk = "\xE6\x97\xA5";  // 日, 14 wide
    const std::string texts[] = {
        "01. Some Artist - A Rather Long Title",
        "01. \xC3\x84rzte - \xC3\x9C" "ber " + cjk + cjk + " und \xC3\x84pfel",
        "01. A - B",
        "\xE2\x82\xAC\xE2\x82\xAC",  // two characters in six bytes
        "01. Artist - Ends wide " + cjk + cjk,  // its last three wider than "..."
        // Line breaks: a later line may fit where the end of an earlier one
        // did not, and a line too wide keeps every later one from fitting.
        "01. Short\nthen a much longer second line\nand a third",
        "01. A first line far too wide for most budgets\nok\nok",
        repeated("01. Line\n", 6) + "and the end of it",  // lines that fit whole, but not with "..."
        "\n\n\nabc\n",
        "01. Carriage\r\r\r\rreturns and zero\xE2\x80\x8Bwidth\xE2\x80\x8B\xE2\x80\x8B",
        // Longer than the first look at a text, in bytes and in width.
        "01. " + repeated(cjk, 120),
        repeated("\xE2\x80\x8B", 150) + "01. Nothing shows before this" + repeated("x\n", 40),
    };
    for (const std::string& text : texts) {
        const float full = uneven_width(text);
        for (float budget = 0; budget <= full + 7; budget += 3.5f) {
            ASSERT_EQ(shorten_to_budget(text, budget, uneven_width), one_character_a_pass(text, budget, uneven_width))
                << "budget " << budget << " for " << text;
        }
    }
}

TEST(LineFit, PartsShortenAsTheTextTheyMake) {
    const std::string title = "A Title Long Enough\nTo Be Cut \xE6\x97\xA5 Somewhere";
    const std::array<std::string_view, 4> parts{"07. ", "", " - ", title};
    const std::string text = "07.  - " + title;
    for (float budget = 0; budget <= uneven_width(text) + 7; budget += 7) {
        EXPECT_EQ(shorten_to_budget(parts, budget, uneven_width), shorten_to_budget(text, budget, uneven_width))
            << budget;
    }
}

// Counts what a width function is asked to measure.
struct Measured {
    std::size_t calls = 0;
    std::size_t bytes = 0;
    TextWidth width() {
        return [this](std::string_view text) {
            ++calls;
            bytes += text.size();
            return uneven_width(text);
        };
    }
};

TEST(LineFit, AMegabyteTextIsMeasuredAsFarAsItShows) {
    const std::size_t kMegabyte = 1 << 20;
    struct Case {
        const char* name;
        std::string text;
        float budget;
        std::size_t most_calls;
    };
    const Case cases[] = {
        {"ASCII", std::string(kMegabyte, 'a'), 300, 16},
        {"wide characters", repeated("\xE6\x97\xA5", kMegabyte / 3), 300, 16},
        {"a short line first", "01. Short\n" + std::string(kMegabyte, 'a'), 300, 20},
        {"too wide for dots", std::string(kMegabyte, 'a'), 10, 3},
    };
    for (const Case& c : cases) {
        Measured measured;
        const std::string shown = shorten_to_budget(c.text, c.budget, measured.width());
        // What the text's first characters give, as the rest cannot show.
        std::size_t start = 1000;
        while (!starts_character(c.text[start])) --start;
        EXPECT_EQ(shown, one_character_a_pass(c.text.substr(0, start), c.budget, uneven_width)) << c.name;
        EXPECT_LE(measured.calls, c.most_calls) << c.name;
        EXPECT_LE(measured.bytes, 4096u) << c.name;
    }
}

TEST(LineFit, ALineHeadIsTheWholeTextThatFitsOrAStartAlreadyTooWide) {
    const std::string megabyte(1 << 20, 'a');
    struct Case {
        std::array<std::string, 3> parts;
        float budget;
        std::string head;
    };
    const Case cases[] = {
        {{"Artist", " - ", "Title"}, 300, "Artist - Title"},
        {{"Artist", " - ", "Title"}, 10, "Artist - Title"},  // all of it is shorter than a first look
        {{"Artist", " - ", megabyte}, 300, "Artist - " + megabyte.substr(0, 256 - 9)},
        {{"Artist", " - ", megabyte}, 256 * 7 + 1, "Artist - " + megabyte.substr(0, 512 - 9)},
        {{"Artist", " - ", "\xE6\x97\xA5" + megabyte}, 300, "Artist - \xE6\x97\xA5" + megabyte.substr(0, 256 - 12)},
        // Not cut inside a character: 日 takes bytes 254 to 256.
        {{"Artist", " - ", std::string(245, 'b') + "\xE6\x97\xA5" + megabyte}, 300,
         "Artist - " + std::string(245, 'b')},
    };
    for (const Case& c : cases) {
        Measured measured;
        const std::array<std::string_view, 3> parts{c.parts[0], c.parts[1], c.parts[2]};
        const std::string head = line_head(parts, c.budget, measured.width());
        EXPECT_EQ(head.size(), c.head.size()) << c.budget;
        EXPECT_EQ(head, c.head) << c.budget;
        EXPECT_LE(measured.bytes, 2 * c.head.size()) << c.budget;
    }
}

}  // namespace
}  // namespace qib::test
