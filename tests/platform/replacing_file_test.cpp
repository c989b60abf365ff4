// A file written beside its target and moved over it once complete: the
// target changes only on commit, an abandoned write leaves nothing behind,
// and a failure says which path and why.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/replacing_file.h"
#include "tests/support/on_windows.h"
#include "tests/support/temp_files.h"

namespace qib {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::names_in;

void put(ReplacingFile& file, const std::string& bytes) {
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file.file()), bytes.size());
}

// Targets in folders of their own: a plain name, one beyond ASCII, and a
// path beyond 260 characters (Windows' MAX_PATH).
std::vector<fs::path> targets_under(const fs::path& dir) {
    fs::path deep = dir / "long";
    for (char letter : {'a', 'b', 'c'}) deep /= std::string(100, letter);
    fs::create_directories(deep);
    fs::create_directory(dir / "plain");
    fs::create_directory(dir / "unicode");
    return {dir / "plain" / "out.wav", dir / "unicode" / path_from_utf8("Ça ira 日本 🎵.wav"), deep / "out.wav"};
}

TEST(ReplacingFile, TheTargetChangesOnlyOnCommit) {
    TempDir dir;
    for (const fs::path& target : targets_under(dir.path())) {
        for (const bool earlier : {true, false}) {
            const std::string what = path_to_utf8(target) + (earlier ? " replacing a file" : " as a new file");
            fs::path temporary = target;
            temporary += ".part0";
            if (earlier) test::write_file(target, "earlier");
            ReplacingFile file;
            ASSERT_TRUE(file.create(target)) << what;
            put(file, "written");
            EXPECT_EQ(fs::exists(target), earlier) << what;
            if (earlier) {
                EXPECT_EQ(test::read_file(target), "earlier") << what;
            }
            EXPECT_TRUE(fs::exists(temporary)) << what;

            ASSERT_TRUE(file.commit()) << what;
            EXPECT_EQ(test::read_file(target), "written") << what;
            EXPECT_FALSE(fs::exists(temporary)) << what;
            fs::remove(target);
        }
    }
}

// Names up to 255 units, the longest that the usual file systems take, are
// written though "<name>.partN" would be longer: the temporary name is cut
// short on a character's boundary, in the target's folder.
TEST(ReplacingFile, NamesUpToTheLongestAreWritten) {
    const auto a = [](std::size_t length) { return std::string(length, 'a'); };
    struct Case {
        std::string name;
        std::string temporary;
        bool part0_taken = false;
    };
    std::vector<Case> cases{
        {a(196) + ".m3u", a(196) + ".m3u.part0"},  // 200 units
        {a(246) + ".m3u", a(246) + ".m3.part0"},   // 250
        {a(251) + ".m3u", a(249) + ".part0"},      // 255
        {a(251) + ".m3u", a(249) + ".part1", true},
    };
    // 255 bytes, where a cut at 249 would split a character. (Wine keeps
    // names as UTF-8 on a Linux file system, whose 255 bytes this exceeds.)
    std::string wide = "a";
    for (int i = 0; i < 84; ++i) wide += "日";
    if (!test::kOnWindows) cases.push_back({wide + "xx", wide.substr(0, 1 + 82 * 3) + ".part0"});
    for (const Case& c : cases) {
        TempDir dir;
        const fs::path target = dir.path() / path_from_utf8(c.name);
        std::vector<std::string> others;
        if (c.part0_taken) {
            others.push_back(a(249) + ".part0");
            test::write_file(dir.path() / path_from_utf8(others.back()), "another run's");
        }
        const auto with = [&](const std::string& name) {
            std::vector<std::string> names = others;
            names.push_back(name);
            std::sort(names.begin(), names.end());
            return names;
        };
        ReplacingFile file;
        ASSERT_TRUE(file.create(target)) << c.name.size() << " units";
        put(file, "written");
        EXPECT_EQ(names_in(dir.path()), with(c.temporary)) << c.name.size() << " units";
        ASSERT_TRUE(file.commit()) << c.name.size() << " units";
        EXPECT_EQ(test::read_file(target), "written") << c.name.size() << " units";
        EXPECT_EQ(names_in(dir.path()), with(c.name)) << c.name.size() << " units";
    }
}

// The cut, measured in the units of the system's names (UTF-8 bytes on POSIX,
// UTF-16 units on Windows) with `over` units too many for ".partN": it never
// ends inside a character, and a name too long by itself is not cut at all.
TEST(ReplacingFile, TheTemporaryNameIsCutOnACharactersBoundary) {
    const struct {
        const char* name;
        int attempt;
        std::ptrdiff_t over;
        const char* temporary;
    } cases[] = {
        {"x🎵🎵", 0, 0, "x🎵🎵.part0"},
        {"x🎵🎵", 0, 1, "x🎵.part0"},
        {"x🎵🎵", 12, 1, "x🎵.part12"},
        {"x🎵🎵", 0, 2, "x🎵.part0"},
        {"日本語", 3, 1, "日本.part3"},
    };
    const fs::path folder = path_from_utf8("folder");
    for (const auto& c : cases) {
        const fs::path target = folder / path_from_utf8(c.name);
        const std::size_t fitting = target.filename().native().size() +
                                    fs::path(".part" + std::to_string(c.attempt)).native().size();
        EXPECT_EQ(temporary_path(target, c.attempt, fitting - static_cast<std::size_t>(c.over)),
                  folder / path_from_utf8(c.temporary))
            << c.name << " over by " << c.over;
    }
    const fs::path too_long = folder / path_from_utf8("日本語");
    EXPECT_EQ(temporary_path(too_long, 0, 2), folder / path_from_utf8("日本語.part0"));
}

TEST(ReplacingFile, AnAbandonedWriteLeavesTheTargetAndNoTemporaryFile) {
    TempDir dir;
    test::write_file(dir / "out.wav", "earlier");
    test::write_file(dir / "out.wav.part0", "another run's");
    {
        ReplacingFile file;
        ASSERT_TRUE(file.create(dir / "out.wav"));
        put(file, "half of it");
    }
    EXPECT_EQ(test::read_file(dir / "out.wav"), "earlier");
    EXPECT_EQ(test::read_file(dir / "out.wav.part0"), "another run's");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"out.wav", "out.wav.part0"}));
}

TEST(ReplacingFile, AFailureNamesThePathAndTheReason) {
    TempDir dir;
    fs::create_directory(dir / "folder.wav");
    const fs::path missing = dir / "missing" / "out.wav";
    ReplacingFile file;
    const Result<void> in_missing = file.create(missing);
    ASSERT_FALSE(in_missing);
    EXPECT_EQ(in_missing.error().kind, ErrorKind::not_found);
    EXPECT_EQ(in_missing.error().detail, "cannot create " + path_to_utf8(missing) + ": No such file or directory");

    // A folder is no regular file: it is opened to be written directly,
    // which POSIX refuses as a folder and Windows as a denied access.
    ReplacingFile over_folder;
    const Result<void> folder = over_folder.create(dir / "folder.wav");
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().kind, test::kOnWindows ? ErrorKind::cannot_create : ErrorKind::folder);
    EXPECT_EQ(folder.error().detail, "cannot create " + path_to_utf8(dir / "folder.wav") + ": " +
                                         (test::kOnWindows ? "Permission denied" : "Is a directory"));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"folder.wav"});

    // Where such a target is refused, it is not even opened: a FIFO would
    // wait for a reader, a device would take the bytes. (Windows' device
    // names are no files its file system reports.)
    std::vector<fs::path> special{dir / "folder.wav"};
    if (!test::kOnWindows) special.push_back("/dev/null");
    for (const fs::path& target : special) {
        ReplacingFile special_target;
        const Result<void> refused = special_target.create(target, SpecialTarget::refuse);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, ErrorKind::not_regular);
        EXPECT_EQ(refused.error().detail, "cannot create " + path_to_utf8(target) + ": not a regular file");
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"folder.wav"});
}

// POSIX keeps the replaced file's permission bits. Windows has one of them,
// read-only, and reports every other file as 0666. (Wine replaces a read-only
// file; Windows' MoveFileExW refuses to, which these tests cannot show.)
TEST(ReplacingFile, TheReplacementKeepsTheTargetsPermissions) {
    TempDir dir;
    const fs::perms read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const fs::perms read_write = read_only | fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    std::vector<fs::perms> modes{read_write, read_only};
    if (!test::kOnWindows) {
        modes.insert(modes.end(), {fs::perms::owner_read | fs::perms::owner_write,
                                   fs::perms::owner_all | fs::perms::group_read});
    }
    for (const fs::perms mode : modes) {
        const std::string what = "mode " + std::to_string(static_cast<int>(mode));
        const fs::path target = dir / "out.wav";
        test::write_file(target, "earlier");
        fs::permissions(target, mode);
        ReplacingFile file;
        ASSERT_TRUE(file.create(target)) << what;
        put(file, "written");
        EXPECT_TRUE(file.commit()) << what;
        EXPECT_EQ(test::read_file(target), "written") << what;
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask, mode) << what;
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.wav"}) << what;
        fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
        fs::remove(target);
    }
}

}  // namespace
}  // namespace qib
