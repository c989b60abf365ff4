/*
 * Runs the real codec binary to check how it dispatches: unknown or wrongly cased commands print
 * the usage, and a command with no input prints its own message; invalid arguments or a closed
 * stdout end with status 101. Also checks how scan_encode_options reads tags.
 */
#include <gtest/gtest.h>

#include "codec/cli.h"
#include "tests/support/process.h"

namespace qib {
namespace {

using test::run_codec;

const char* const kUsage =
    "USAGE:\n"
    "  ./qib_codec encode <input.wav/flac> [TAGS]\n"
    "  ./qib_codec play <file.qib>\n"
    "  ./qib_codec decode <file.qib> [out.wav]\n";

struct CliCase {
    std::vector<std::string> args;
    std::string out;
};

TEST(CodecProcess, DispatchWithoutARunnableCommand) {
    // Command names match only exactly and in lower case; every case writes only to stdout and
    // ends with status 0.
    const std::vector<CliCase> cases{
        {{}, kUsage},
        {{"PLAY", "x.qib"}, kUsage},
        {{"play2"}, kUsage},
        {{"Decode", "x.qib"}, kUsage},
        {{"play"}, "Input needed\n"},
        {{"decode"}, "Input needed\n"},
        {{"encode"}, "Error: Input file missing.\n"},
    };
    for (const auto& c : cases) {
        auto r = run_codec(c.args);
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        EXPECT_EQ(r.out, c.out) << shown;
        EXPECT_EQ(r.err, "") << shown;
        EXPECT_EQ(r.status, 0) << shown;
    }
}

TEST(CodecProcess, InvalidUnicodeArgumentIsAnAbnormalEnd) {
    // A 0xFF byte never occurs in UTF-8.
    auto r = run_codec({"decode", "bad\xff.qib"});
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
    EXPECT_EQ(r.status, 101);
}

TEST(CodecProcess, ClosedStdoutIsAnAbnormalEnd) {
    // A usage text written into a closed pipe must not pass as success.
    auto r = test::run_process({"/bin/sh", "-c", "exec \"$0\" >&-", test::codec_path().string()});
    // The shell closes stdout and then runs the codec with no arguments, so the usage text has
    // nowhere to go.
    EXPECT_EQ(r.status, 101);
    EXPECT_NE(r.err, "");
}

// Adds the program name, the command and an input path, so the options start at the fourth
// argument.
QibMetadata scan(std::vector<std::string> options) {
    std::vector<std::string> args{"qib_codec", "encode", "in.wav"};
    args.insert(args.end(), options.begin(), options.end());
    return scan_encode_options(args);
}

TEST(EncodeOptions, LastWinsAndValuesAreTakenVerbatim) {
    EXPECT_EQ(scan({"--title", "A", "--title", "B"}).title, "B");
    // A flag takes the next argument, whatever it is, as its value, so --artist is never read as a
    // flag here.
    auto m = scan({"--title", "--artist"});
    EXPECT_EQ(m.title, "--artist");
    EXPECT_FALSE(m.artist.has_value());
    EXPECT_FALSE(scan({"--title"}).title.has_value());
    EXPECT_FALSE(scan({"--Title", "X"}).title.has_value());
    // A trailing argument that is not a flag is ignored, the year keeps its leading zeros, and an
    // empty comment stays present.
    auto all = scan({"--artist", "Ar", "--album", "Al", "--year", "0099", "--genre", "G",
                     "--comment", "", "junk"});
    EXPECT_EQ(all.artist, "Ar");
    EXPECT_EQ(all.album, "Al");
    EXPECT_EQ(all.year, "0099");
    EXPECT_EQ(all.genre, "G");
    EXPECT_EQ(all.comment, "");
    EXPECT_FALSE(all.has_picture);

    // encode --title T a.wav: --title is the input path, T and a.wav are ignored.
    auto shifted = scan_encode_options({"qib_codec", "encode", "--title", "T", "a.wav"});
    EXPECT_EQ(shifted, QibMetadata{});
}

TEST(EncodeOptions, TrackValues) {
    struct TrackCase {
        std::vector<std::string> options;
        std::optional<std::uint32_t> track;
    };
    // Up to 4294967295, the uint32 maximum, is accepted, with a plus sign or leading zeros;
    // anything else sets nothing and keeps any earlier value.
    const std::vector<TrackCase> cases{
        {{"--track", "7", "--track", "x"}, 7u},
        {{"--track", "+12"}, 12u},
        {{"--track", "007"}, 7u},
        {{"--track", "4294967295"}, 4294967295u},
        {{"--track", "4294967296"}, std::nullopt},
        {{"--track", "-1"}, std::nullopt},
        {{"--track", "+"}, std::nullopt},
        {{"--track", ""}, std::nullopt},
        {{"--track", " 7"}, std::nullopt},
        {{"--track", "99999999999999999999999"}, std::nullopt},
        {{"--track", "3", "--track", "5"}, 5u},
    };
    for (const auto& c : cases) {
        // The last option names the case that failed.
        EXPECT_EQ(scan(c.options).track, c.track) << c.options.back();
    }
}

}  // namespace
}  // namespace qib
