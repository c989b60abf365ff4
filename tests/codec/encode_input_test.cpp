/*
 * Runs the codec binary's `encode` command on inputs made in temporary folders and checks its
 * exact stdout, stderr and exit status. Expected text is built with the same console helpers the
 * program uses: `banner()` captures `print_banner` in this process and `input_line` formats the
 * name and size, so the tests follow any change to those texts. The cases separate what the file
 * name decides (the lossy refusal, the unknown-format warning, whether tags are read) from what
 * the content decides (the format and whether decoding fails). `written_record` parses the .qib
 * record that a successful run leaves beside the input.
 */
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "lib/byte_io.h"
#include "codec/console.h"
#include "lib/qib_format.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/process.h"

namespace qib {
namespace {

using test::ProcessResult;
using test::TempDir;

// Captures what `print_banner` writes to stdout here; `flush_out` must come before taking the
// capture, or text still buffered would be missing from the expected string.
std::string banner() {
    testing::internal::CaptureStdout();
    print_banner();
    flush_out();
    return testing::internal::GetCapturedStdout();
}

// The file's size is read when this is called, so it must be called after the input is written;
// only the file name is shown, never its folder.
std::string input_line(const std::filesystem::path& path) {
    return "📂 Input: " + path.filename().string() + " (" + format_size(std::filesystem::file_size(path)) + ")\n";
}

// Printed before the banner for names whose extension is not recognised; in the cases below it
// appears for "txt", "wave", "aifc" and a name ending in a dot, but not for "noext" or ".hidden",
// which have no extension.
const std::string kWarning = "⚠️ Warning: Unknown format.\n";

// Even "missing.mp3" gets only the not-found line, so existence is checked before the
// lossy-extension refusal, and the status is still 0.
TEST(EncodeInput, MissingInputSaysOnlyFileNotFound) {
    TempDir dir;
    for (const char* name : {"missing.wav", "missing.mp3", "missing"}) {
        const ProcessResult r = test::run_codec({"encode", (dir / name).string()});
        EXPECT_EQ(r.out, "✗ File not found\n") << name;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

// A folder is an input that cannot be opened, as for `decode`: an abnormal
// end before the banner, whatever its extension claims.
TEST(EncodeInput, FolderIsAnInputThatCannotBeOpened) {
    TempDir dir;
    // Only "d.txt" expects the warning: it is printed before the open fails, while "d.wav" and "d"
    // are known or absent extensions.
    for (const auto& [name, out] : {std::pair<const char*, std::string>{"d.wav", ""}, {"d.txt", kWarning}, {"d", ""}}) {
        std::filesystem::create_directory(dir / name);
        const ProcessResult r = test::run_codec({"encode", (dir / name).string()});
        EXPECT_EQ(r.out, out) << name;
        EXPECT_EQ(r.err, "qib_codec: error: File error: Is a directory\n") << name;
        EXPECT_EQ(r.status, 101) << name;
    }
}

// The extension is matched case-insensitively ("MP3", "M4a", "WMA" are caught) and shown
// lower-cased; the message starts with a blank line, no banner is printed, and the status stays 0.
TEST(EncodeInput, LossyExtensionsAreRefusedByLowerCasedName) {
    TempDir dir;
    const std::pair<const char*, const char*> cases[] = {
        {"song.MP3", "mp3"}, {"a.ogg", "ogg"}, {"b.M4a", "m4a"},
        {"c.aac", "aac"},    {"d.WMA", "wma"}, {"e.opus", "opus"},
    };
    for (const auto& [name, ext] : cases) {
        test::write_short_tone(dir / name, SF_FORMAT_WAV);  // the content is never looked at
        const ProcessResult r = test::run_codec({"encode", (dir / name).string(), "--title", "x"});
        EXPECT_EQ(r.out, std::string("\n⛔ ERROR: Lossy format detected (.") + ext + ")!\n" +
                             "   QIB is designed for lossless sources only.\n" +
                             "   Please use WAV, FLAC or AIFF inputs.\n")
            << name;
        EXPECT_EQ(r.status, 0);
    }
}

// Each name holds the same text, which only fails as content after the banner and input line;
// `warned` marks the names whose non-empty extension is unknown, and only the last extension of
// "dots.in.name.flac" counts.
TEST(EncodeInput, UnreadableContentIsAFormatErrorAfterTheInputLine) {
    TempDir dir;
    const std::pair<const char*, bool> cases[] = {
        {"text.wav", false}, {"text.AIFF", false}, {"text.txt", true},
        {"text.", true},     {".hidden", false},   {"noext", false},
        {"dots.in.name.flac", false},
    };
    for (const auto& [name, warned] : cases) {
        test::write_file(dir / name, "this is not a recording\n");
        const ProcessResult r = test::run_codec({"encode", (dir / name).string()});
        EXPECT_EQ(r.out, (warned ? kWarning : "") + banner() + input_line(dir / name) + "✗ Format Error\n")
            << name;
        EXPECT_EQ(r.status, 0);
    }
}

// The header's 44100 Hz and 2 channels are not reported: a recording with no frames shows "0Hz,
// 0ch", prints "No samples." and writes no .qib file.
TEST(EncodeInput, RecordingWithoutFramesHasNoSamples) {
    TempDir dir;
    test::write_int_sound_file(dir / "empty.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, {});
    const ProcessResult r = test::run_codec({"encode", (dir / "empty.wav").string()});
    EXPECT_EQ(r.out, banner() + input_line(dir / "empty.wav") +
                         " ➔ Decoding PCM... Done. (0Hz, 0ch)\nNo samples.\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "empty.qib"));
}

TEST(EncodeInput, InputThatCannotBeOpenedIsAFileError) {
    // A socket exists for the file system but cannot be opened, even by root.
    TempDir dir;
    const std::string path = (dir / "socket.wav").string();
    // Binding a Unix socket at the path makes a file system entry that `run_codec` can find but
    // the codec cannot open as a file.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // `address` is zero-initialised, so a path strictly shorter than `sun_path` keeps its
    // terminating zero after the copy.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const ProcessResult r = test::run_codec({"encode", path});
    close(fd);
    EXPECT_EQ(r.out, "");
    // Only the "File error: " prefix is checked; the rest of the message is not.
    EXPECT_NE(r.err.find("File error: "), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 101);
}

// The record that encode wrote beside `input`.
std::optional<QibFile> written_record(const ProcessResult& r, const std::filesystem::path& input) {
    EXPECT_EQ(r.status, 0) << r.err;
    std::filesystem::path output = input;
    output.replace_extension(".qib");
    const std::string bytes = test::read_file(output);
    BufferedSource source(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    auto record = deserialize_qib_file(source);
    if (record) return std::move(*record);
    ADD_FAILURE() << "no readable record in " << output;
    return std::nullopt;
}

// Each file is written in one container but named with a possibly different extension: decoding
// always succeeds at 44100 Hz and 2 channels, while the artist tag is read only when the name's
// extension matches the content ("song" and "flac.wav" get none); the command-line title and
// comment replace the file's own title.
TEST(EncodeInput, ContentDecidesTheFormatAndTheExtensionDecidesTheTags) {
    struct Case {
        const char* name;
        int container;
        bool warned;
        bool tags_read;
    };
    const Case cases[] = {
        {"song.Flac", SF_FORMAT_FLAC, false, true},
        {"song.wave", SF_FORMAT_WAV, true, true},
        {"song.aifc", SF_FORMAT_AIFF, true, true},
        {"song", SF_FORMAT_WAV, false, false},
        {"flac.wav", SF_FORMAT_FLAC, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto input = dir / c.name;
        // 441 frames per channel, so `original_len` is 2 × 441 = 882 interleaved samples.
        test::write_short_tone(input, c.container, 441);
        test::tag_title_and_artist(input, c.container, "File title", "File artist");
        const ProcessResult r = test::run_codec({"encode", input.string(), "--title", "T", "--comment", "C"});
        const std::string expected = (c.warned ? kWarning : "") + banner() + input_line(input) +
                                     " ➔ Decoding PCM... Done. (44100Hz, 2ch)\n";
        // Only the start is compared, since the optimizing progress that follows varies.
        EXPECT_EQ(r.out.substr(0, expected.size()), expected);

        if (const auto record = written_record(r, input)) {
            QibMetadata meta;
            meta.title = "T";
            meta.comment = "C";
            if (c.tags_read) meta.artist = "File artist";
            EXPECT_EQ(record->meta, meta);
            EXPECT_EQ(record->channels, 2);
            EXPECT_EQ(record->rate, 44100u);
            EXPECT_EQ(record->original_len, 2u * 441);
        }
    }
}

// TagLib lives in a module beside the program: a copy of the program without
// it cannot read tags, which is an abnormal end before the input is decoded,
// leaving no output behind.
TEST(EncodeInput, MissingTagReaderEndsAbnormallyBeforeDecoding) {
    TempDir dir;
    const auto program = dir / "qib_codec";
    std::filesystem::copy_file(test::codec_path(), program);
    const auto input = dir / "song.wav";
    test::write_short_tone(input, SF_FORMAT_WAV, 441);

    const ProcessResult r = test::run_process({program.string(), "encode", input.string()});
    // The banner and input line come before the failure, and nothing after them.
    EXPECT_EQ(r.out, banner() + input_line(input));
    EXPECT_NE(r.err.find("qib_codec: error: cannot load qib_tag_reader"), std::string::npos) << r.err;
    EXPECT_EQ(r.status, 101);
    EXPECT_FALSE(std::filesystem::exists(dir / "song.qib"));
    // Only the program copy and the input remain: no temporary or output file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

}  // namespace
}  // namespace qib
