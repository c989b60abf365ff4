// Reading, creating and replacing files through the platform layer, with
// real files: what a missing file or a folder says, names beyond ASCII and
// beyond 260 characters, offsets beyond 4 GiB, and where Windows differs
// from POSIX (an open file cannot be deleted there).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "platform/input_file.h"
#include "platform/new_file.h"
#include "platform/paths.h"
#include "tests/support/on_windows.h"
#include "tests/support/temp_files.h"

namespace qib {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::names_in;

// A name beyond ASCII and a path of more than 260 characters (Windows'
// MAX_PATH) in folders of 100-character names.
struct Names {
    // Created directly in the given folder; its name mixes accented Latin, a dash, Japanese and an
    // emoji, so it tests conversion both ways.
    fs::path non_ascii;
    // Sits under three nested folders of 100 letters each, so the path is past 300 characters even
    // before the temporary folder's own prefix.
    fs::path long_path;
};

// Creates only the deep folders, never the files: each test writes what it needs at the returned
// paths.
Names names_under(const fs::path& dir) {
    fs::path deep = dir;
    for (char letter : {'a', 'b', 'c'}) deep /= std::string(100, letter);
    fs::create_directories(deep);
    // The literal is UTF-8 source text, so it goes through path_from_utf8 to become a native path.
    return {dir / path_from_utf8("Motörhead – 日本 🎵.qib"), deep / "track.qib"};
}

// The ASSERT leaves only this helper when opening fails; the calling test runs on with the failure
// recorded.
void write_through_platform(const fs::path& path, const std::string& bytes) {
    Result<std::FILE*> file = open_file_for_writing(path);
    ASSERT_TRUE(file) << path_to_utf8(path) << ": " << file.error().detail;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), *file), bytes.size());
    EXPECT_EQ(std::fclose(*file), 0);
}

std::string read_through_platform(const fs::path& path) {
    Result<FileHandle> file = open_file_for_reading(path);
    // EXPECT rather than ASSERT, because a helper that returns a value cannot use ASSERT; a failed
    // open then yields an empty string.
    EXPECT_TRUE(file) << path_to_utf8(path) << ": " << file.error().detail;
    if (!file) return {};
    // Reads at most 64 bytes and shrinks the string to the count read, e.g. 18 for "bytes of
    // track.qib".
    std::string bytes(64, '\0');
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file->get()));
    return bytes;
}

TEST(InputFile, AMissingFileOrAFolderSaysWhy) {
    TempDir dir;
    fs::create_directory(dir / "folder.qib");
    // Each case checks both the kind and the exact detail text, so a change in message wording
    // breaks this test.
    const struct {
        const char* name;
        fs::path path;
        ErrorKind kind;
        const char* text;
    } cases[] = {
        {"missing file", dir / "missing.qib", ErrorKind::not_found, "No such file or directory"},
        {"missing folder", dir / "missing" / "a.qib", ErrorKind::not_found, "No such file or directory"},
        {"folder", dir / "folder.qib", ErrorKind::folder, "Is a directory"},
    };
    for (const auto& c : cases) {
        const Result<FileHandle> file = open_file_for_reading(c.path);
        // ASSERT ends the whole test at the first case that unexpectedly opens.
        ASSERT_FALSE(file) << c.name;
        EXPECT_EQ(file.error().kind, c.kind) << c.name << ": " << file.error().detail;
        EXPECT_EQ(file.error().detail, c.text) << c.name;
    }
}

// The player's readers open only regular files, and never wait: a device
// is refused at once (a FIFO, POSIX's, is in the player's tests).
TEST(InputFile, OnlyARegularFileOpensAsOne) {
    TempDir dir;
    const Names names = names_under(dir.path());
    test::write_file(names.long_path, "payload");
    // The long path is used so that the regular-file check is also shown to work beyond 260
    // characters.
    Result<FileHandle> file = open_regular_file_for_reading(names.long_path);
    ASSERT_TRUE(file) << file.error().detail;
    char bytes[7] = {};
    EXPECT_EQ(std::fread(bytes, 1, 7, file->get()), 7u);
    EXPECT_EQ(std::string(bytes, 7), "payload");

    fs::create_directory(dir / "folder.qib");
    const struct {
        const char* name;
        fs::path path;
        ErrorKind kind;
    } cases[] = {
        {"missing file", dir / "missing.qib", ErrorKind::not_found},
        {"folder", dir / "folder.qib", ErrorKind::folder},
        {"device", test::kOnWindows ? "NUL" : "/dev/zero", ErrorKind::not_regular},
    };
    for (const auto& c : cases) {
        const Result<FileHandle> refused = open_regular_file_for_reading(c.path);
        ASSERT_FALSE(refused) << c.name;
        EXPECT_EQ(refused.error().kind, c.kind) << c.name << ": " << refused.error().detail;
    }
}

TEST(InputFile, NamesBeyondAsciiAndBeyond260Characters) {
    TempDir dir;
    const Names names = names_under(dir.path());
    ASSERT_GT(names.long_path.native().size(), 300u);
    for (const fs::path& path : {names.non_ascii, names.long_path}) {
        write_through_platform(path, "bytes of " + path_to_utf8(path.filename()));
        EXPECT_EQ(read_through_platform(path), "bytes of " + path_to_utf8(path.filename()));
    }
    // The name the file system lists must convert back to the same UTF-8 bytes; "M" sorts before
    // the "aaa…" folder, so it is expected at index 0.
    EXPECT_EQ(names_in(dir.path())[0], "Motörhead – 日本 🎵.qib");
}

TEST(InputFile, LengthSeekAndTellBeyond4GiB) {
    TempDir dir;
    // 5 GiB + 3 = 5368709123, beyond any 32-bit offset, so the seek and tell paths must carry
    // 64-bit positions.
    const std::int64_t offset = (std::int64_t{5} << 30) + 3;
    {
        Result<std::FILE*> written = open_file_for_writing(dir / "big");
        ASSERT_TRUE(written) << written.error().detail;
        std::FILE* file = *written;
        // Seeking past the end and then writing extends the file to offset + 4 bytes; the gap
        // reads as zeros.
        ASSERT_TRUE(seek_file(file, offset, SEEK_SET));
        EXPECT_EQ(tell_file(file), offset);
        std::fputs("tail", file);
        ASSERT_EQ(std::fclose(file), 0);
    }
    Result<FileHandle> opened = open_file_for_reading(dir / "big");
    ASSERT_TRUE(opened) << opened.error().detail;
    std::FILE* file = opened->get();
    const Result<std::uint64_t> length = opened_file_length(file);
    ASSERT_TRUE(length);
    // 5368709123 + 4 = 5368709127 bytes.
    EXPECT_EQ(*length, static_cast<std::uint64_t>(offset + 4));
    ASSERT_TRUE(seek_file(file, -4, SEEK_END));
    EXPECT_EQ(tell_file(file), offset);
    char tail[4] = {};
    EXPECT_EQ(std::fread(tail, 1, 4, file), 4u);
    EXPECT_EQ(std::string(tail, 4), "tail");
    // After reading "tail" the position is offset + 4, and two bytes back it is offset + 2.
    ASSERT_TRUE(seek_file(file, -2, SEEK_CUR));
    EXPECT_EQ(tell_file(file), offset + 2);
}

// POSIX deletes the name and the open file reads on; Windows refuses to
// delete a file that is open (the player keeps a long payload's file open).
TEST(InputFile, AFileOpenForReadingCanBeDeletedOnlyOnPosix) {
    TempDir dir;
    test::write_file(dir / "a.qib", "payload");
    Result<FileHandle> file = open_file_for_reading(dir / "a.qib");
    ASSERT_TRUE(file) << file.error().detail;
    std::error_code removal;
    fs::remove(dir / "a.qib", removal);
    // An empty error code means the removal succeeded, which only POSIX allows while the file is
    // open.
    EXPECT_EQ(!removal, !test::kOnWindows) << removal.message();
    EXPECT_EQ(fs::exists(dir / "a.qib"), test::kOnWindows);
    char bytes[7] = {};
    // Either way the open handle still reads the whole payload.
    EXPECT_EQ(std::fread(bytes, 1, 7, file->get()), 7u);
    EXPECT_EQ(std::string(bytes, 7), "payload");
    file->reset();
    fs::remove(dir / "a.qib");  // closed: gone on every system
    EXPECT_FALSE(fs::exists(dir / "a.qib"));
}

TEST(NewFile, CreatingNeverTakesAnExistingName) {
    TempDir dir;
    test::write_file(dir / "taken", "earlier");
    // The name is refused with already_exists, and the earlier content stays untouched.
    const Result<std::FILE*> taken = create_new_file(dir / "taken");
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().kind, ErrorKind::already_exists) << taken.error().detail;
    EXPECT_EQ(test::read_file(dir / "taken"), "earlier");

    // A missing parent folder reports not_found, not already_exists.
    const Result<std::FILE*> in_missing = create_new_file(dir / "missing" / "new");
    ASSERT_FALSE(in_missing);
    EXPECT_EQ(in_missing.error().kind, ErrorKind::not_found) << in_missing.error().detail;

    Result<std::FILE*> file = create_new_file(dir / "new");
    ASSERT_TRUE(file) << file.error().detail;
    std::fputs("new", *file);
    std::fclose(*file);
    EXPECT_EQ(test::read_file(dir / "new"), "new");

    // Opening for writing truncates what is there.
    write_through_platform(dir / "taken", "x");
    // "earlier" (7 bytes) became "x", so opening for writing truncates rather than overwrites in
    // place.
    EXPECT_EQ(test::read_file(dir / "taken"), "x");
}

}  // namespace
}  // namespace qib
