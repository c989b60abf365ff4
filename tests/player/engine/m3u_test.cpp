/*
 * Tests of the M3U playlist code: the extension rule of is_playlist_path, the reading of entries
 * by read_m3u_entries, and the exact text that m3u_text writes. Every reading test goes through
 * entries_of. It opens the list, reads it, and returns each entry's path as UTF-8, checking along
 * the way that every entry keeps the placeholder tags. Most tests first move into a temporary
 * working directory. The reader keeps only paths that exist there, with relative lines resolved
 * against that directory. The writing tests then read their own output back, to show which paths
 * survive a save.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/input_file.h"
#include "platform/new_file.h"
#include "platform/paths.h"
#include "platform/path_limit.h"
#include "player/engine/m3u.h"
#include "tests/support/on_windows.h"
#include "tests/support/temp_files.h"

namespace qib::test {
namespace {

// A file name that is not Unicode text: bytes that are not UTF-8 on POSIX,
// UTF-16 with unpaired surrogates on Windows; `bad` says which bytes or
// units (each below 0x100 on POSIX).
std::filesystem::path not_unicode_name(const std::string& before, std::initializer_list<unsigned> bad,
                                       const std::string& after) {
    // Each char of `before` and `after` becomes one unit of the native string type, and each value
    // in `bad` is pushed as a single unit.
    std::filesystem::path::string_type name(before.begin(), before.end());
    for (unsigned unit : bad) name.push_back(static_cast<std::filesystem::path::value_type>(unit));
    name.append(after.begin(), after.end());
    return name;
}

#ifdef _WIN32
const std::initializer_list<unsigned> kTwoBadRuns = {0xDC00, 0xD800};  // a pair the wrong way round
const std::initializer_list<unsigned> kOneBadRun = {0xD800};
#else
const std::initializer_list<unsigned> kTwoBadRuns = {0xFF, 0xE2, 0x82};  // a stray byte, a cut sequence
// One bad run, which the writer turns into a single U+FFFD (EF BF BD in UTF-8).
const std::initializer_list<unsigned> kOneBadRun = {0xFF};
#endif

// Fails the test, and returns an empty list, if the file cannot be opened. It also fails when the
// reader returns no list, which without a stop callback it should never do.
std::vector<std::string> entries_of(const std::filesystem::path& playlist_file) {
    Result<FileHandle> file = open_file_for_reading(playlist_file);
    EXPECT_TRUE(file) << file.error().detail;
    if (!file) return {};
    const std::optional<std::vector<Track>> tracks = read_m3u_entries(file->get());
    if (!tracks) ADD_FAILURE() << "the reading stopped unasked";
    std::vector<std::string> paths;
    for (const Track& track : tracks.value_or(std::vector<Track>{})) {
        paths.push_back(path_to_utf8(track.path));
        EXPECT_EQ(track.title, "Unknown");
        EXPECT_EQ(track.artist, "Unknown");
        EXPECT_EQ(track.duration_text, "--:--");
    }
    return paths;
}

TEST(PlaylistExtension, OnlyM3uAndM3u8InAnyCaseNameAPlaylist) {
    const struct {
        const char* path;
        bool playlist;
    } cases[] = {
        {"a.m3u", true},       {"dir/list.M3U8", true}, {"x.M3u", true},     {"\xC3\x84.m3U", true},
        {".m3u", false},       {"dir/.M3U8", false},    {"list.m3u.bak", false}, {"m3u", false},
        {"a.m3u8x", false},    {"a.", false},           {"..", false},       {"a.mp3", false},
    };
    // A name must come before the final extension: ".m3u" alone is no playlist. The extension must
    // be last and is matched in any case, and a non-ASCII UTF-8 stem does not change that.
    for (const auto& c : cases) EXPECT_EQ(is_playlist_path(c.path), c.playlist) << c.path;
}

TEST(PlaylistReading, MixedPlaylistAddsOnlyTheExistingPath) {
    TempDir dir;
    WorkingDirectory cwd(dir.path());
    write_file("song.qib", "x");
    // Directive lines, a path that does not exist, an empty line and a line of blanks: only
    // song.qib remains.
    write_file("list.m3u",
               "#EXTM3U\n"
               "#EXTINF:215,Artist - Title\n"
               "song.qib\n"
               "missing.qib\n"
               "\n"
               "   \t \n");
    EXPECT_EQ(entries_of("list.m3u"), std::vector<std::string>{"song.qib"});
}

TEST(PlaylistReading, LineEndsBlanksAndByteOrderMark) {
    TempDir dir;
    WorkingDirectory cwd(dir.path());
    write_file("a.qib", "x");
    write_file("b.qib", "x");
    // A file whose name is a directive: the line names it only when blanks
    // stand before its "#".
    write_file("#EXTINF:1,x - y", "x");
    std::filesystem::create_directory("folder");
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> paths;
    } cases[] = {
        {"line feeds", "a.qib\nb.qib\n", {"a.qib", "b.qib"}},
        {"CR LF", "a.qib\r\nb.qib\r\n", {"a.qib", "b.qib"}},
        {"no final line end", "a.qib\r\nb.qib", {"a.qib", "b.qib"}},
        {"lone CRs are one line", "a.qib\rb.qib\r", {}},
        {"trimmed, Unicode blanks too", " \t a.qib\xE3\x80\x80\r\n\xC2\xA0" "b.qib \n", {"a.qib", "b.qib"}},
        {"byte-order mark spoils the first line", "\xEF\xBB\xBF" "a.qib\nb.qib\n", {"b.qib"}},
        {"directive with blanks before it is a path", "#EXTINF:1,x - y\n  #EXTINF:1,x - y\n", {"#EXTINF:1,x - y"}},
        {"invalid UTF-8 skips only its line", "a.qib\nb.qib\xFF\nb.qib\n", {"a.qib", "b.qib"}},
        {"folders and playlists are entries", "folder\nlist.m3u\n", {"folder", "list.m3u"}},
        {"a NUL hides no other file", std::string("a.qib\0.x\n", 9), {}},
        {"same path twice", "a.qib\na.qib\n", {"a.qib", "a.qib"}},
    };
    for (const auto& c : cases) {
        write_file("list.m3u", c.text);
        EXPECT_EQ(entries_of("list.m3u"), c.paths) << c.name;
    }
}

TEST(PlaylistReading, LongLinesCrossTheReadBuffer) {
    TempDir dir;
    WorkingDirectory cwd(dir.path());
    const std::string name = std::string(200, 'n') + ".qib";
    write_file(name, "x");
    std::string text;
    std::vector<std::string> expected;
    // Each line is 209 bytes plus its line end. Alternating LF and CR LF lets the CR of a pair
    // fall at the end of one buffer refill and its LF at the start of the next.
    for (int i = 0; i < 100; ++i) {  // about 20 KiB: line ends fall across buffer refills
        text += name + (i % 2 ? "\r\n" : "\n");
        expected.push_back(name);
    }
    write_file("list.m3u", text);
    EXPECT_EQ(entries_of("list.m3u"), expected);
}

TEST(PlaylistReading, LinesLongerThanAnyPathNameNothing) {
    TempDir dir;
    WorkingDirectory cwd(dir.path());
    write_file("a.qib", "x");
    // Lines that name a.qib once trimmed: as long as the longest path, and
    // one byte longer. A line end is no part of its line.
    const std::size_t longest = longest_path_utf8_bytes();
    // Exactly `longest` bytes, for example 4096 when the longest path is 4096 bytes: "a.qib" plus
    // 4091 spaces. With one more leading space the line is dropped, even though it would trim to
    // a.qib. The final copy has no line end and is too long too.
    const std::string at_limit = "a.qib" + std::string(longest - 5, ' ');
    write_file("list.m3u", at_limit + "\r\n" +                 // kept
                               " " + at_limit + "\n" +         // too long, blank or not
                               std::string(16 << 20, 'x') + "\n" +  // read past, not held
                               "a.qib\n" + " " + at_limit);    // the last line too long
    EXPECT_EQ(entries_of("list.m3u"), (std::vector<std::string>{"a.qib", "a.qib"}));
}

TEST(PlaylistReading, RelativePathsAreRelativeToTheWorkingDirectory) {
    TempDir dir;
    std::filesystem::create_directories(dir / "lists");
    std::filesystem::create_directories(dir / "work");
    write_file(dir / "lists" / "beside-list.qib", "x");
    write_file(dir / "work" / "in-cwd.qib", "x");
    const std::string absolute = path_to_utf8(dir / "lists" / "beside-list.qib");
    write_file(dir / "lists" / "list.m3u", "beside-list.qib\nin-cwd.qib\n" + absolute + "\n");
    WorkingDirectory cwd(dir / "work");
    // beside-list.qib exists only next to the list, not in the working directory, so its entry is
    // dropped. The absolute path is kept exactly as written.
    EXPECT_EQ(entries_of(dir / "lists" / "list.m3u"), (std::vector<std::string>{"in-cwd.qib", absolute}));
}

TEST(PlaylistReading, ReadErrorEndsTheReading) {
    // A stream that fails every read would fail again at every retry.
    TempDir dir;
    write_file(dir / "a.qib", "x");
    write_file(dir / "list.m3u", path_to_utf8(dir / "a.qib") + "\n");
    std::FILE* failing = stream_failing_every_read(dir / "list.m3u");
    // Even when every read fails, the result is an empty list rather than no list. The stream's
    // error flag stays set for the caller to see.
    const std::optional<std::vector<Track>> tracks = read_m3u_entries(failing);
    EXPECT_TRUE(std::ferror(failing));
    std::fclose(failing);
    ASSERT_TRUE(tracks);
    EXPECT_TRUE(tracks->empty());
}

TEST(PlaylistReading, StopsAtTheLineWhereItIsAskedTo) {
    TempDir dir;
    write_file(dir / "a.qib", "x");
    const std::string line = path_to_utf8(dir / "a.qib") + "\n";
    write_file(dir / "list.m3u", line + line + line);
    Result<FileHandle> file = open_file_for_reading(dir / "list.m3u");
    ASSERT_TRUE(file);
    int asked = 0;
    // The stop callback is asked once per line. It answers yes on its second call, so the reading
    // returns no list and the callback is never asked a third time.
    EXPECT_FALSE(read_m3u_entries(file->get(), [&] { return ++asked == 2; }));
    EXPECT_EQ(asked, 2);
}

TEST(PlaylistReading, RoomBeforeTheEntriesOnlyWhenThereAreAny) {
    TempDir dir;
    write_file(dir / "a.qib", "x");
    write_file(dir / "list.m3u", path_to_utf8(dir / "a.qib") + "\n");
    write_file(dir / "none.m3u", path_to_utf8(dir / "missing.qib") + "\n");
    int asked = 0;
    const auto room = [&] {
        ++asked;
        return std::size_t{2};
    };
    Result<FileHandle> list = open_file_for_reading(dir / "list.m3u");
    Result<FileHandle> none = open_file_for_reading(dir / "none.m3u");
    ASSERT_TRUE(list && none);
    // The room callback returns 2, so two tracks with empty paths stand before the one entry. It
    // is asked only when a list has entries; for none.m3u it is never asked, which leaves the
    // count at 1.
    const std::optional<std::vector<Track>> tracks = read_m3u_entries(list->get(), {}, room);
    ASSERT_TRUE(tracks);
    ASSERT_EQ(tracks->size(), 3u);
    EXPECT_TRUE((*tracks)[0].path.empty() && (*tracks)[1].path.empty());
    EXPECT_EQ((*tracks)[2].path, dir / "a.qib");
    const std::optional<std::vector<Track>> no_tracks = read_m3u_entries(none->get(), {}, room);
    ASSERT_TRUE(no_tracks);
    EXPECT_TRUE(no_tracks->empty());
    EXPECT_EQ(asked, 1);
}

// A track as it looks after a metadata scan: the default new_track entry with its duration, artist
// and title filled in.
Track scanned(const std::string& path, std::uint64_t secs, std::string artist, std::string title) {
    Track track = new_track(path_from_utf8(path));
    track.duration_secs = secs;
    track.artist = std::move(artist);
    track.title = std::move(title);
    return track;
}

TEST(PlaylistWriting, ExactBytes) {
    // An empty list writes only the header. A track without tags is written with duration 0 and
    // "Unknown - Unknown". An empty title leaves nothing after " - ". Each CR or LF in a tag
    // becomes a space.
    EXPECT_EQ(m3u_text({}), "#EXTM3U\n");
    EXPECT_EQ(m3u_text({new_track("/music/a.qib"), scanned("b c.qib", 3725, "Art", ""),
                        scanned("x.qib", 0, "Two\nLines", "Cr\rLf")}),
              "#EXTM3U\n"
              "#EXTINF:0,Unknown - Unknown\n/music/a.qib\n"
              "#EXTINF:3725,Art - \nb c.qib\n"
              "#EXTINF:0,Two Lines - Cr Lf\nx.qib\n");
    // What is not Unicode becomes U+FFFD, one per maximal bad run.
    EXPECT_EQ(m3u_text({new_track(not_unicode_name("a", kTwoBadRuns, "z.qib"))}),
              "#EXTM3U\n#EXTINF:0,Unknown - Unknown\na\xEF\xBF\xBD\xEF\xBF\xBDz.qib\n");
}

TEST(PlaylistWriting, PathsNoLineCanHoldAreLeftOutAndTheRestReadsBackExactly) {
    TempDir dir;
    WorkingDirectory cwd(dir.path());
    for (const char* name : {"a.qib", "b.qib", "c.qib", "elsewhere"}) write_file(name, "x");
    const std::string elsewhere = path_to_utf8(dir / "elsewhere");
    // Written as they stand, each would read back as a file never added.
    const std::vector<Track> tracks = {
        new_track("a.qib"),
        new_track(path_from_utf8("b.qib\r")),
        new_track(path_from_utf8("folder\n" + elsewhere)),
        new_track(path_from_utf8("\rc.qib")),
        new_track(path_from_utf8("x\r\nb.qib")),
        scanned("c.qib", 1, "Artist\n" + elsewhere, "Title\r\n" + elsewhere),
    };
    write_file("saved.m3u8", m3u_text(tracks));
    EXPECT_EQ(entries_of("saved.m3u8"), (std::vector<std::string>{"a.qib", "c.qib"}));
    EXPECT_EQ(read_file("saved.m3u8"), "#EXTM3U\n#EXTINF:0,Unknown - Unknown\na.qib\n#EXTINF:1,Artist " +
                                           elsewhere + " - Title  " + elsewhere + "\nc.qib\n");
}

TEST(PlaylistWriting, SavedListReadsBackToTheSamePaths) {
    TempDir dir;
    WorkingDirectory cwd(dir.path());
    std::filesystem::create_directory("sub dir");
    const std::vector<std::string> paths = {"sub dir/\xC3\xA9t\xC3\xA9.qib", path_to_utf8(dir / "abs.qib"),
                                            "sub dir/\xC3\xA9t\xC3\xA9.qib", "sub dir"};
    std::vector<Track> tracks;
    for (const std::string& path : paths) {
        // A path listed twice is created once, and the existing folder is not overwritten.
        if (!std::filesystem::exists(path_from_utf8(path))) write_file(path_from_utf8(path), "x");
        tracks.push_back(scanned(path, 46, "A", "T"));
    }
    write_file("saved.m3u8", m3u_text(tracks));
    EXPECT_EQ(entries_of("saved.m3u8"), paths);
}

TEST(PlaylistWriting, PathThatIsNotUnicodeIsNotFoundAgain) {
    TempDir dir;
    WorkingDirectory cwd(dir.path());
    const std::filesystem::path bad = not_unicode_name("bad", kOneBadRun, ".qib");
    // If the file with the non-Unicode name was created, the handle returned is closed again at
    // once.
    if (const Result<std::FILE*> file = create_new_file(bad)) {
        std::fclose(*file);
    } else {
        // NTFS keeps such a name; Wine, whose files are UTF-8 names on Linux, cannot.
        ASSERT_TRUE(kOnWindows) << file.error().detail;
    }
    // The saved line carries U+FFFD in place of the bad unit. That line names a different file, so
    // reading the list back finds no entry.
    write_file("saved.m3u8", m3u_text({new_track(bad)}));
    EXPECT_EQ(read_file("saved.m3u8"), "#EXTM3U\n#EXTINF:0,Unknown - Unknown\nbad\xEF\xBF\xBD.qib\n");
    EXPECT_TRUE(entries_of("saved.m3u8").empty());
}

}  // namespace
}  // namespace qib::test
