// Whether an output path would write over the input file itself, however the
// name reaches it. The commands' refusal is tested as a process on Linux
// (output_files_test.cpp); this runs in the Windows build too.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "codec/output_file.h"
#include "platform/paths.h"
#include "tests/support/on_windows.h"
#include "tests/support/temp_files.h"

namespace qib {
namespace {

namespace fs = std::filesystem;

TEST(OutputFile, AnOutputThatIsTheInputIsFoundWhateverItsName) {
    test::TempDir dir;
    const fs::path input = dir.path() / path_from_utf8("Ça ira 日本.wav");
    test::write_file(input, "input");
    test::write_file(dir / "other.wav", "input");
    fs::create_hard_link(input, dir / "hard.wav");
    const struct {
        const char* name;
        fs::path output;
        bool same;
    } cases[] = {
        {"the same path", input, true},
        {"another spelling", dir.path() / "." / "sub" / ".." / input.filename(), test::kOnWindows},
        {"a hard link", dir / "hard.wav", true},
        {"another file with the same bytes", dir / "other.wav", false},
        {"a missing file", dir / "missing.wav", false},
    };
    // "sub" does not exist: Windows takes ".." by the name alone, POSIX needs
    // the folder. With it, both find the input.
    for (const auto& c : cases) EXPECT_EQ(is_same_file(input, c.output), c.same) << c.name;
    fs::create_directory(dir / "sub");
    EXPECT_TRUE(is_same_file(input, dir.path() / "." / "sub" / ".." / input.filename()));
    EXPECT_FALSE(is_same_file(dir / "missing.wav", input));

    // A symbolic link: GCC's library cannot make one on Windows (and Windows
    // needs a privilege for one), so only POSIX checks it.
    if (!test::kOnWindows) {
        fs::create_symlink(input.filename(), dir / "link.wav");
        EXPECT_TRUE(is_same_file(input, dir / "link.wav"));
    }
}

}  // namespace
}  // namespace qib
