// Playlist row texts, states and the shortening of long rows, without a
// window.
#include <gtest/gtest.h>

#include <string>

#include "player/view/playlist_rows.h"

namespace qib::test {
namespace {

TEST(PlaylistRows, TextNumbersFromOneWithAtLeastTwoDigits) {
    Track track = new_track("a.qib");
    // Numbers are index + 1 padded to two digits and wider when needed (99 gives "100."), and the
    // fresh track's row reads Unknown for artist and title.
    EXPECT_EQ(playlist_row_text(0, track), "01. Unknown - Unknown");
    track.artist = "Ärzte";
    track.title = "Lied";
    EXPECT_EQ(playlist_row_text(8, track), "09. Ärzte - Lied");
    EXPECT_EQ(playlist_row_text(99, track), "100. Ärzte - Lied");
    EXPECT_EQ(track_count_text(0), "(0 tracks)");
    // The count text keeps the plural even for one track.
    EXPECT_EQ(track_count_text(1), "(1 tracks)");
}

TEST(PlaylistRows, StateAndColoursWithHover) {
    const Rgba blue{0, 80, 140}, half_blue{0, 80, 140, 128}, hover{72, 72, 88, 77};
    const Rgba white{255, 255, 255}, green{0, 255, 128}, faint_green{0, 255, 128, 204};
    struct Case {
        std::size_t index;
        std::optional<std::size_t> current, selected;
        bool hovered;
        RowState state;
        std::optional<Rgba> fill;
        Rgba text;
    };
    // Current outranks selected on the same row, every hovered row takes the hover fill, and the
    // text colour follows the state alone.
    const Case cases[] = {
        {0, 0, 0, false, RowState::current, blue, white},
        {0, 0, 0, true, RowState::current, hover, white},
        {2, std::nullopt, 2, false, RowState::selected, half_blue, green},
        {2, std::nullopt, 2, true, RowState::selected, hover, green},
        {1, std::nullopt, 2, false, RowState::other, std::nullopt, faint_green},
        {1, std::nullopt, 2, true, RowState::other, hover, faint_green},
        {1, 5, 7, false, RowState::other, std::nullopt, faint_green},
    };
    for (const Case& c : cases) {
        const RowState state = row_state(c.index, c.current, c.selected);
        EXPECT_EQ(state, c.state) << "row " << c.index;
        const RowLook look = row_look(state, c.hovered);
        EXPECT_EQ(look.fill, c.fill) << "row " << c.index << " hovered " << c.hovered;
        EXPECT_EQ(look.text, c.text) << "row " << c.index;
    }
}

// Laid-out width in a monospace font of 7 pixels a character.
float mono_width(std::string_view text) {
    float width = 0;
    for (char c : text) {
        // Each byte that is not a UTF-8 continuation byte (10xxxxxx) starts a character and adds
        // 7.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) width += 7.0f;
    }
    return width;
}

TEST(PlaylistRows, ShortenedRowEndsInDotsAndIsTheLongestThatFits) {
    const std::string text = "01. Some Artist - A Rather Long Title";  // 37 characters
    struct Case {
        float budget;
        std::string shown;
    };
    // At 252 the 37-character text is 259 wide and the first cut is still 37 characters wide with
    // its dots, so one more goes: 33 + 3 = 36 characters, exactly 252; one pixel less keeps 32.
    const Case cases[] = {
        {37 * 7, text},                       // fits exactly: unchanged
        {36 * 7, "01. Some Artist - A Rather Long T..."},  // the first pass alone is as wide
        {36 * 7 - 1, "01. Some Artist - A Rather Long ..."},
        {20 * 7, "01. Some Artist -..."},
        {4 * 7, "0..."},
        {0, "..."},  // the floor: drawn although too wide
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shorten_to_budget(text, c.budget, mono_width), c.shown) << c.budget;
    }
    EXPECT_EQ(shorten_to_budget("abc", 0, mono_width), "abc");  // under 4 bytes: left alone
}

TEST(PlaylistRows, ShorteningNeverCutsACharacterApart) {
    const std::string text = "01. Ärzte - Über Öl und Äpfel";
    for (float budget = 0; budget < 30 * 7; budget += 7) {
        const std::string shown = shorten_to_budget(text, budget, mono_width);
        if (shown == text) continue;
        ASSERT_GE(shown.size(), 3u);
        // Without the dots the result must be a prefix of the text that ends where a character
        // starts, so no two-byte Ä, Ü or Ö is split.
        const std::string kept = shown.substr(0, shown.size() - 3);
        EXPECT_EQ(text.compare(0, kept.size(), kept), 0) << shown;
        EXPECT_TRUE(kept.empty() || (static_cast<unsigned char>(text[kept.size()]) & 0xC0) != 0x80)
            << shown;
        if (shown != "...") {
            // Apart from the bare dots, every result fits its budget.
            EXPECT_LE(mono_width(shown), budget) << shown;
        }
    }
}

TEST(PlaylistRows, ARowIsShortenedFromItsPartsAsFarAsItShows) {
    Track track = new_track("a.qib");
    track.artist = "Some Artist";
    track.title = "A Rather Long Title";
    for (float budget = 0; budget <= 40 * 7; budget += 7) {
        // Building the row from its parts gives the same text as shortening the whole row, at
        // every budget.
        EXPECT_EQ(shown_row_text(0, track, budget, mono_width),
                  shorten_to_budget(playlist_row_text(0, track), budget, mono_width))
            << budget;
    }
    // A title of a megabyte costs what shows of it: 300 / 7 = 42 characters.
    track.title = std::string(1 << 20, 'x');
    std::size_t calls = 0, bytes = 0;
    const auto counted_width = [&](std::string_view text) {
        ++calls;
        bytes += text.size();
        return mono_width(text);
    };
    // 300 / 7 allows 42 characters: the 18 of "42. Some Artist - ", 21 x and the dots; the call
    // and byte limits show only the title's head is measured.
    EXPECT_EQ(shown_row_text(41, track, 300, counted_width), "42. Some Artist - " + std::string(21, 'x') + "...");
    EXPECT_LE(calls, 16u);
    EXPECT_LE(bytes, 4096u);
}

}  // namespace
}  // namespace qib::test
