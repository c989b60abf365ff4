// What `encode` and `decode` do around their output file, as a user meets
// it: the input is never written over, a replaced file keeps its mode, an
// output that cannot be created is found before the long work, and a signal
// that ends the process leaves no temporary file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/audio_fixtures.h"
#include "tests/support/child_process.h"
#include "tests/support/process.h"
#include "tests/support/records.h"

namespace qib {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::names_in;

test::ProcessOptions in_dir(const TempDir& dir) {
    test::ProcessOptions options;
    options.working_dir = dir.path();
    return options;
}

int mode_of(const fs::path& path) { return static_cast<int>(fs::status(path).permissions() & fs::perms::mask); }

// The inputs of both commands: in.wav for encode (its output is in.qib) and
// rec.qib for decode.
void write_inputs(const TempDir& dir) {
    test::write_short_tone(dir / "in.wav", SF_FORMAT_WAV);
    test::write_record(dir / "rec.qib", test::make_record({.channels = 2, .frames = 40}));
}

// Writing the output must never destroy the input, however the output's
// name reaches it.
TEST(OutputFiles, TheInputIsNeverItsOwnOutput) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* input;
        void (*link)(const fs::path& dir);  // makes the output name lead to the input
    };
    const std::vector<Case> cases{
        {"encode: a .qib input is its own output", {"encode", "song.qib"}, "song.qib",
         [](const fs::path& d) { fs::copy_file(d / "in.wav", d / "song.qib"); }},
        {"encode: the output is a hard link to the input", {"encode", "in.wav"}, "in.wav",
         [](const fs::path& d) { fs::create_hard_link(d / "in.wav", d / "in.qib"); }},
        {"encode: the output is a symbolic link to the input", {"encode", "in.wav"}, "in.wav",
         [](const fs::path& d) { fs::create_symlink("in.wav", d / "in.qib"); }},
        {"decode: the same path", {"decode", "rec.qib", "rec.qib"}, "rec.qib", [](const fs::path&) {}},
        {"decode: the same file by another path", {"decode", "rec.qib", "./sub/../rec.qib"}, "rec.qib",
         [](const fs::path& d) { fs::create_directory(d / "sub"); }},
        {"decode: the output is a hard link to the input", {"decode", "rec.qib", "out.wav"}, "rec.qib",
         [](const fs::path& d) { fs::create_hard_link(d / "rec.qib", d / "out.wav"); }},
        {"decode: the output is a symbolic link to the input", {"decode", "rec.qib", "out.wav"}, "rec.qib",
         [](const fs::path& d) { fs::create_symlink("rec.qib", d / "out.wav"); }},
        {"decode: the default output name is the input", {"decode", "decoded.wav"}, "decoded.wav",
         [](const fs::path& d) { fs::copy_file(d / "rec.qib", d / "decoded.wav"); }},
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_inputs(dir);
        c.link(dir.path());
        const std::vector<std::string> before = names_in(dir.path());
        const std::string input = test::read_file(dir / c.input);

        const auto r = test::run_codec(c.args, in_dir(dir));
        EXPECT_EQ(r.status, 101) << c.name << ": " << r.out;
        EXPECT_NE(r.err.find("is the input file"), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.out.find("Saved"), std::string::npos) << c.name;
        EXPECT_TRUE(test::read_file(dir / c.input) == input) << c.name << ": the input changed";
        EXPECT_EQ(names_in(dir.path()), before) << c.name;
    }
}

// A replaced file keeps its mode (a private recording stays private); a new
// one gets the usual mode for new files.
TEST(OutputFiles, ReplacingKeepsTheModeOfTheReplacedFile) {
    const mode_t mask = umask(0);
    umask(mask);
    const int fresh = 0666 & ~mask;
    struct Case {
        std::vector<std::string> args;
        const char* output;
    };
    const std::vector<Case> cases{{{"encode", "in.wav"}, "in.qib"}, {{"decode", "rec.qib", "out.wav"}, "out.wav"}};
    for (const auto& c : cases) {
        for (const auto earlier : {fs::perms::owner_read | fs::perms::owner_write,
                                   fs::perms::owner_all | fs::perms::group_read, fs::perms::none}) {
            TempDir dir;
            write_inputs(dir);
            const bool replacing = earlier != fs::perms::none;
            if (replacing) {
                test::write_file(dir / c.output, "earlier");
                fs::permissions(dir / c.output, earlier);
            }
            const auto r = test::run_codec(c.args, in_dir(dir));
            ASSERT_EQ(r.status, 0) << c.output << ": " << r.err;
            EXPECT_NE(test::read_file(dir / c.output), "earlier") << c.output;
            EXPECT_EQ(mode_of(dir / c.output), replacing ? static_cast<int>(earlier) : fresh)
                << c.output << " was " << std::oct << static_cast<int>(earlier);
        }
    }
}

// The output is created before the work that can take minutes: when it
// cannot be, the command ends before printing any progress of that work.
TEST(OutputFiles, AnOutputThatCannotBeCreatedFailsBeforeTheWork) {
    const std::string buffered = " ➔ Buffering... OK\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        void (*prepare)(const fs::path& dir);
        bool needs_permissions;  // root writes into read-only folders anyway
    };
    const std::vector<Case> cases{
        {"encode beside an input in a read-only folder", {"encode", "ro/in.wav"},
         [](const fs::path& d) {
             fs::create_directory(d / "ro");
             fs::copy_file(d / "in.wav", d / "ro/in.wav");
             fs::permissions(d / "ro", fs::perms::owner_read | fs::perms::owner_exec);
         },
         true},
        {"encode where a folder takes the output's name", {"encode", "in.wav"},
         [](const fs::path& d) { fs::create_directory(d / "in.qib"); }, false},
        {"decode into a read-only folder", {"decode", "rec.qib", "ro/out.wav"},
         [](const fs::path& d) {
             fs::create_directory(d / "ro");
             fs::permissions(d / "ro", fs::perms::owner_read | fs::perms::owner_exec);
         },
         true},
        {"decode into a missing folder", {"decode", "rec.qib", "missing/out.wav"}, [](const fs::path&) {}, false},
        {"decode into a name longer than the folder takes", {"decode", "rec.qib", std::string(252, 'n') + ".wav"},
         [](const fs::path&) {}, false},
    };
    for (const auto& c : cases) {
        if (c.needs_permissions && geteuid() == 0) {
            std::printf("skipped \"%s\": root may write anywhere\n", c.name);
            continue;
        }
        TempDir dir;
        write_inputs(dir);
        c.prepare(dir.path());
        const auto r = test::run_codec(c.args, in_dir(dir));
        if (fs::exists(dir / "ro")) fs::permissions(dir / "ro", fs::perms::owner_all);
        EXPECT_EQ(r.status, 101) << c.name;
        EXPECT_NE(r.err, "") << c.name;
        if (c.args[0] == "encode") {
            EXPECT_EQ(r.out, "") << c.name;  // not even the banner
        } else {
            EXPECT_TRUE(r.out.ends_with(buffered)) << c.name << ": " << r.out;
        }
    }
}

// A name up to the folder's longest (255 bytes on the usual file systems) is
// written whole, though "<name>.part0" would be longer, and nothing is left
// beside it.
TEST(OutputFiles, NamesUpToTheLongestAreWrittenWhole) {
    TempDir dir;
    write_inputs(dir);
    ASSERT_EQ(test::run_codec({"encode", "in.wav"}, in_dir(dir)).status, 0);
    ASSERT_EQ(test::run_codec({"decode", "rec.qib", "out.wav"}, in_dir(dir)).status, 0);
    const std::string encoded = test::read_file(dir / "in.qib");
    const std::string decoded = test::read_file(dir / "out.wav");
    const std::vector<std::string> before = names_in(dir.path());
    for (const std::size_t length : {200, 250, 255}) {
        const std::string stem(length - 4, 'n');
        fs::copy_file(dir / "in.wav", dir / (stem + ".wav"));
        const struct {
            std::vector<std::string> args;
            std::string output;
            const std::string& expected;
        } commands[] = {{{"encode", stem + ".wav"}, stem + ".qib", encoded},
                        {{"decode", "rec.qib", stem + ".wav"}, stem + ".wav", decoded}};
        for (const auto& c : commands) {
            const std::string what = c.args[0] + " into a name of " + std::to_string(length) + " bytes";
            const auto r = test::run_codec(c.args, in_dir(dir));
            EXPECT_EQ(r.status, 0) << what << ": " << r.err;
            EXPECT_TRUE(test::read_file(dir / c.output) == c.expected) << what;
        }
        std::vector<std::string> expected_names = before;
        expected_names.insert(expected_names.end(), {stem + ".qib", stem + ".wav"});
        std::sort(expected_names.begin(), expected_names.end());
        EXPECT_EQ(names_in(dir.path()), expected_names) << length << " bytes";
        fs::remove(dir / (stem + ".qib"));
        fs::remove(dir / (stem + ".wav"));
    }
}

// Inputs whose work lasts seconds: half a minute of stereo noise to encode,
// and twenty minutes of silence to decode.
void write_long_inputs(const TempDir& dir) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<std::int32_t> noise(-20000, 20000);
    std::vector<std::int32_t> samples(2 * 44100 * 30);
    for (auto& s : samples) s = noise(rng) * 65536;
    test::write_int_sound_file(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, samples);
    test::write_record(dir / "rec.qib", test::silent_record(60000));
}

bool has_temporary_file(const fs::path& dir) {
    for (const auto& name : names_in(dir)) {
        if (name.find(".part") != std::string::npos) return true;
    }
    return false;
}

// SIGINT, SIGTERM, SIGHUP or SIGQUIT while a command writes removes its
// temporary file; the process still ends by that signal, and the earlier
// target is untouched.
TEST(OutputFiles, AnEndingSignalLeavesNoTemporaryFile) {
    // SIGQUIT's default action also dumps core: no core file in the folder.
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    const rlimit no_core{0, core.rlim_max};
    setrlimit(RLIMIT_CORE, &no_core);
    struct Case {
        std::vector<std::string> args;
        const char* output;
        int signal_number;
    };
    const std::vector<Case> cases{
        {{"encode", "in.wav"}, "in.qib", SIGINT},
        {{"encode", "in.wav"}, "in.qib", SIGTERM},
        {{"decode", "rec.qib", "out.wav"}, "out.wav", SIGINT},
        {{"decode", "rec.qib", "out.wav"}, "out.wav", SIGTERM},
        {{"decode", "rec.qib", "out.wav"}, "out.wav", SIGHUP},
        {{"encode", "in.wav"}, "in.qib", SIGQUIT},
        {{"decode", "rec.qib", "out.wav"}, "out.wav", SIGQUIT},
    };
    TempDir dir;
    write_long_inputs(dir);
    for (const auto& c : cases) {
        const std::string what = c.args[0] + " with signal " + std::to_string(c.signal_number);
        test::write_file(dir / c.output, "earlier");
        const std::vector<std::string> before = names_in(dir.path());
        std::vector<std::string> argv{test::codec_path().string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        test::ChildProcess codec(argv, {}, dir.path().string());

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!has_temporary_file(dir.path()) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(has_temporary_file(dir.path())) << what;
        codec.send_signal(c.signal_number);
        EXPECT_EQ(codec.wait_for_exit(20), 128 + c.signal_number) << what << ": " << codec.err();
        EXPECT_EQ(names_in(dir.path()), before) << what;
        EXPECT_EQ(test::read_file(dir / c.output), "earlier") << what;
    }
    setrlimit(RLIMIT_CORE, &core);
}

}  // namespace
}  // namespace qib
