/*
 * Tests how the playlist keeps scans and edits from other threads consistent with the list as it
 * is now. Entries read elsewhere are appended behind a reserved room. A scan result is stored only
 * while its entry still holds the scanned path. Each unread entry is handed out once, and
 * replacing the list restarts the scan at index 0 and stops reads already handed out.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "player/engine/playlist.h"

namespace qib::test {
namespace {

// For 0 to 3 own entries and a room of 2, the result is always the own entries followed by
// new.qib. For example, with held = 1 the list [own0.qib] plus [placeholder, placeholder, new.qib]
// gives [own0.qib, new.qib].
TEST(Playlist, EntriesReadWithRoomComeInBehindTheListsOwn) {
    // The room fits the list when its own entries move into it; otherwise
    // (the list changed after the room was taken) the placeholders go.
    for (std::size_t held = 0; held < 4; ++held) {
        Playlist playlist;
        std::vector<Track> own;
        for (std::size_t i = 0; i < held; ++i) own.push_back(new_track("own" + std::to_string(i) + ".qib"));
        // A title only the list's own entry carries shows that entry survives, rather than being
        // replaced by a placeholder.
        if (held > 0) own[0].title = "Scanned";
        playlist.append(own);
        // Two default Tracks lead the read entries; the 2 passed below is the size of that room.
        std::vector<Track> read(2);
        read.push_back(new_track("new.qib"));
        playlist.append_after_room(std::move(read), 2);
        std::vector<std::filesystem::path> expected;
        for (const Track& track : own) expected.push_back(track.path);
        expected.push_back("new.qib");
        const std::vector<Track> tracks = playlist.snapshot();
        std::vector<std::filesystem::path> paths;
        for (const Track& track : tracks) paths.push_back(track.path);
        // Streaming held names the iteration that failed.
        EXPECT_EQ(paths, expected) << held;
        if (held > 0) {
            EXPECT_EQ(tracks[0].title, "Scanned");
        }
    }
}

TEST(Playlist, AScanResultIsStoredOnlyWhereTheEntryStillHoldsItsPath) {
    // A scan copies an entry's path, reads the file without the lock, then
    // stores what it read; the list may have been replaced in between.
    Playlist playlist;
    // Two entries with the same path give index 1 something to miss once the list is replaced by a
    // single entry.
    playlist.append({new_track("old.qib"), new_track("old.qib")});
    const TrackInfo old_info{"Old", "X", 65};
    EXPECT_EQ(playlist.store_info(0, "old.qib", old_info), InfoStored::stored);
    playlist.replace({new_track("new.qib")});
    // Index 0 now holds new.qib, so the old path no longer matches; index 1 no longer exists, so
    // the result is outside rather than entry_changed.
    EXPECT_EQ(playlist.store_info(0, "old.qib", old_info), InfoStored::entry_changed);
    EXPECT_EQ(playlist.store_info(1, "old.qib", old_info), InfoStored::outside);
    const Track entry = playlist.snapshot().at(0);
    // The defaults show that neither rejected store wrote anything.
    EXPECT_EQ(entry.title, "Unknown");
    EXPECT_EQ(entry.duration_text, "--:--");
    EXPECT_EQ(playlist.store_info(0, "new.qib", {"New", "Y", 65}), InfoStored::stored);
    // 65 seconds is shown as 1 minute and 05 seconds.
    EXPECT_EQ(playlist.snapshot().at(0).duration_text, "1:05");
}

TEST(Playlist, HandsEachEntryToTheScanOnceAndStartsAgainWithAReplacedList) {
    Playlist playlist;
    // Drains every entry the scan would take now, as (index, path) pairs.
    const auto taken = [&] {
        std::vector<std::pair<std::size_t, std::filesystem::path>> entries;
        while (auto entry = playlist.take_unread()) entries.emplace_back(entry->index, entry->path);
        return entries;
    };
    using Taken = std::vector<std::pair<std::size_t, std::filesystem::path>>;
    playlist.append({new_track("a"), new_track("b")});
    EXPECT_EQ(taken(), (Taken{{0, "a"}, {1, "b"}}));
    playlist.append({new_track("c")});
    EXPECT_EQ(taken(), (Taken{{2, "c"}}));
    // Entries already taken are never handed out again.
    EXPECT_EQ(taken(), Taken{});

    playlist.append({new_track("d")});
    const std::optional<UnreadEntry> reading = playlist.take_unread();
    ASSERT_TRUE(reading);
    // list_replaced is a stop token that a later replace() requests, so a read in progress can end
    // early.
    EXPECT_FALSE(reading->list_replaced.stop_requested());
    playlist.replace({new_track("x"), new_track("y")});
    EXPECT_TRUE(reading->list_replaced.stop_requested());  // its read ends
    // After replace, indexes start again at 0 and both new entries count as unread.
    EXPECT_EQ(taken(), (Taken{{0, "x"}, {1, "y"}}));
}

}  // namespace
}  // namespace qib::test
