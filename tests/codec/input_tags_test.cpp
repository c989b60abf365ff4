/*
 * Tests that read_input_tags and apply_tag_overrides produce the expected QibMetadata from real
 * files. Each test writes a short tone, adds tags through TagLib (ID3v2 frames for WAV and AIFF,
 * Vorbis comment fields for FLAC), reads them back and compares the result with expected_fields or
 * an empty QibMetadata. Every file also gets a comment, and no expected record contains it, so the
 * tests also show that a file's own comment is never read. The cases cover which extensions count,
 * files without a usable tag, how year and track text is parsed, and how overrides merge.
 */
#include <gtest/gtest.h>
#include <sndfile.h>
#include <taglib/aifffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <functional>

#include "codec/input_tags.h"
#include "tests/support/audio_fixtures.h"
#include "tests/support/process.h"

namespace qib {
namespace {

using test::TempDir;
using Id3Frames = std::vector<std::pair<const char*, std::string>>;

// One UTF-8 text frame per call; addFrame hands the heap frame to the tag, which deletes it with
// the file.
void add_text_frame(TagLib::ID3v2::Tag& tag, const char* id, const std::string& text) {
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::UTF8);
    frame->setText(TagLib::String(text, TagLib::String::UTF8));
    tag.addFrame(frame);
}

void add_picture(TagLib::ID3v2::Tag& tag) {
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setMimeType("image/png");
    // The length 15 is passed explicitly so the embedded \x89 byte and the rest are copied as raw
    // bytes. Only whether a picture exists (has_picture) is compared, not its data.
    frame->setPicture(TagLib::ByteVector("\x89PNG not really", 15));
    tag.addFrame(frame);
}

void fill_id3v2(TagLib::ID3v2::Tag& tag, const Id3Frames& frames, bool picture) {
    for (const auto& [id, text] : frames) add_text_frame(tag, id, text);
    // Written into every file, yet expected_fields never sets comment, so the reader must skip it.
    tag.setComment("a comment in the file");
    if (picture) add_picture(tag);
}

void write_wav_with_id3v2(const std::filesystem::path& path, const Id3Frames& frames, bool picture = false) {
    test::write_short_tone(path, SF_FORMAT_WAV);
    TagLib::RIFF::WAV::File file(path.c_str());
    fill_id3v2(*file.ID3v2Tag(), frames, picture);
    // ASSERT_TRUE in a void helper returns only from the helper; the calling test keeps running
    // after a failed save.
    ASSERT_TRUE(file.save());
}

void write_aiff_with_id3v2(const std::filesystem::path& path, const Id3Frames& frames, bool picture = false) {
    test::write_short_tone(path, SF_FORMAT_AIFF);
    TagLib::RIFF::AIFF::File file(path.c_str());
    fill_id3v2(*file.tag(), frames, picture);
    ASSERT_TRUE(file.save());
}

// A picture can be a FLAC PICTURE block or be stored inside the Xiph comment; the tests expect
// both to set has_picture.
enum class FlacPicture { none, block, in_comment };

void write_flac_with_comments(const std::filesystem::path& path, const Id3Frames& fields,
                              FlacPicture picture = FlacPicture::none) {
    test::write_short_tone(path, SF_FORMAT_FLAC);
    TagLib::FLAC::File file(path.c_str());
    TagLib::Ogg::XiphComment& comment = *file.xiphComment(true);
    for (const auto& [key, value] : fields) {
        // The last argument, false, appends instead of replacing, so every listed field is added.
        comment.addField(key, TagLib::String(value, TagLib::String::UTF8), false);
    }
    comment.addField("COMMENT", "a comment in the file");
    if (picture != FlacPicture::none) {
        auto* image = new TagLib::FLAC::Picture;
        image->setMimeType("image/png");
        image->setData(TagLib::ByteVector("\x89PNG not really", 15));
        // In both branches the FLAC file or the comment takes over image and deletes it.
        if (picture == FlacPicture::block) file.addPicture(image);
        else comment.addPicture(image);
    }
    ASSERT_TRUE(file.save());
}

// The same values under ID3v2 frame ids and Vorbis keys, so either container should give the
// record from expected_fields.
const Id3Frames kId3Fields{{"TIT2", "Tïtle"}, {"TPE1", "Ärtist"}, {"TALB", "Album"},
                           {"TCON", "Jazz"}, {"TRCK", "7"}, {"TDRC", "2001-02-03"}};
const Id3Frames kVorbisFields{{"TITLE", "Tïtle"}, {"ARTIST", "Ärtist"}, {"ALBUM", "Album"},
                              {"GENRE", "Jazz"}, {"TRACKNUMBER", "7"}, {"DATE", "2001-02-03"}};

QibMetadata expected_fields(bool picture) {
    QibMetadata meta;
    meta.title = "Tïtle";
    meta.artist = "Ärtist";
    meta.album = "Album";
    meta.genre = "Jazz";
    meta.track = 7;
    // Only the year part of the date "2001-02-03" is expected.
    meta.year = "2001";
    meta.has_picture = picture;
    return meta;
}

TEST(ReadInputTags, PrimaryTagOfEachContainerWithoutTheFilesComment) {
    TempDir dir;
    write_wav_with_id3v2(dir / "a.wav", kId3Fields, true);
    write_aiff_with_id3v2(dir / "b.aiff", kId3Fields);
    write_flac_with_comments(dir / "c.flac", kVorbisFields, FlacPicture::block);
    write_flac_with_comments(dir / "d.flac", kVorbisFields, FlacPicture::in_comment);

    // Only a.wav (ID3v2 picture) and both FLAC files (block or in-comment picture) carry a
    // picture; b.aiff has none.
    EXPECT_EQ(read_input_tags(dir / "a.wav"), expected_fields(true));
    EXPECT_EQ(read_input_tags(dir / "b.aiff"), expected_fields(false));
    EXPECT_EQ(read_input_tags(dir / "c.flac"), expected_fields(true));
    EXPECT_EQ(read_input_tags(dir / "d.flac"), expected_fields(true));
}

// The extension is compared case-insensitively, and the file's contents are not used to choose the
// type: "w.flac" holding WAV data and "f.wav" holding FLAC give nothing, as do names without an
// extension. ".wav" is a stem with no extension.
TEST(ReadInputTags, TypeComesFromTheLowerCasedExtensionAlone) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        bool tags_read;
    };
    const auto wav = [](const std::filesystem::path& p) { write_wav_with_id3v2(p, kId3Fields); };
    const auto aiff = [](const std::filesystem::path& p) { write_aiff_with_id3v2(p, kId3Fields); };
    const auto flac = [](const std::filesystem::path& p) { write_flac_with_comments(p, kVorbisFields); };
    const Case cases[] = {
        {"a.WAV", wav, true},    {"a.wave", wav, true},   {"a.aif", aiff, true},
        {"a.aifc", aiff, true},  {"a.AFC", aiff, true},   {"a.Flac", flac, true},
        {"song", wav, false},    {"a.bin", wav, false},   {".wav", wav, false},
        {"w.flac", wav, false},  {"f.wav", flac, false},  {"f.aiff", flac, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.make(dir / c.name);
        EXPECT_EQ(read_input_tags(dir / c.name), c.tags_read ? expected_fields(false) : QibMetadata{});
    }
}

TEST(ReadInputTags, OtherTagsAndMissingFilesGiveNothing) {
    TempDir dir;
    test::write_short_tone(dir / "info.wav", SF_FORMAT_WAV);
    {
        TagLib::RIFF::WAV::File file((dir / "info.wav").c_str());
        file.InfoTag()->setTitle("Only in RIFF INFO");
        file.InfoTag()->setArtist("Someone");
        ASSERT_TRUE(file.save(TagLib::RIFF::WAV::File::Info));
    }
    {
        // Reopening confirms the file has RIFF INFO and no ID3v2. Without this check, an empty
        // result could come from a failed save instead of the ignored tag.
        TagLib::RIFF::WAV::File check((dir / "info.wav").c_str());
        ASSERT_TRUE(check.hasInfoTag());
        ASSERT_FALSE(check.hasID3v2Tag());
    }
    test::write_short_tone(dir / "plain.flac", SF_FORMAT_FLAC);
    test::write_file(dir / "noise.wav", "not a wav file at all");

    EXPECT_EQ(read_input_tags(dir / "info.wav"), QibMetadata{});
    EXPECT_EQ(read_input_tags(dir / "plain.flac"), QibMetadata{});
    EXPECT_EQ(read_input_tags(dir / "noise.wav"), QibMetadata{});
    EXPECT_EQ(read_input_tags(dir / "missing.wav"), QibMetadata{});
}

// Leading whitespace, including a no-break space, is skipped. Four digits are required, so "99"
// and "19x9" give none. Leading zeros are dropped: "0987" gives "987" and "0000" gives "0". TYER
// wins over TDRC, and YEAR over DATE.
TEST(ReadInputTags, YearFromTheYearItemElseTheRecordingDate) {
    struct Case {
        Id3Frames frames;
        std::optional<std::string> year;
    };
    const Case cases[] = {
        {{{"TDRC", "  2024-05-01"}}, "2024"},
        {{{"TDRC", "\t1999"}}, "1999"},
        {{{"TDRC", "99"}}, std::nullopt},
        {{{"TDRC", "0987"}}, "987"},
        {{{"TDRC", "0000"}}, "0"},
        {{{"TDRC", "19x9"}}, std::nullopt},
        {{{"TDRC", "\xC2\xA0" "2010"}}, "2010"},  // no-break space
        {{{"TYER", "1975"}, {"TDRC", "2005"}}, "1975"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        // Labels each case by its first frame's text, which tells the cases apart.
        SCOPED_TRACE(c.frames.front().second);
        write_wav_with_id3v2(dir / "y.wav", c.frames);
        EXPECT_EQ(read_input_tags(dir / "y.wav").year, c.year);
    }
    write_flac_with_comments(dir / "y.flac", {{"DATE", "2005-01-01"}, {"YEAR", " 1975"}});
    EXPECT_EQ(read_input_tags(dir / "y.flac").year, "1975");
    write_flac_with_comments(dir / "d.flac", {{"DATE", "2005-01-01"}});
    EXPECT_EQ(read_input_tags(dir / "d.flac").year, "2005");
}

// The whole text must be decimal digits with an optional leading '+'. A space, a slash or a sign
// alone fail. 4294967295 is the largest uint32_t; 4294967296 overflows and gives none.
TEST(ReadInputTags, TrackNumberParsedWhole) {
    const std::pair<std::string, std::optional<std::uint32_t>> cases[] = {
        {"7", 7u},       {"+7", 7u},           {"007", 7u},          {"4294967295", 4294967295u},
        {"3/12", {}},    {"", {}},             {"4294967296", {}},   {"-1", {}},
        {" 7", {}},      {"+", {}},
    };
    TempDir dir;
    for (const auto& [text, track] : cases) {
        SCOPED_TRACE(text);
        write_flac_with_comments(dir / "t.flac", {{"TRACKNUMBER", text}});
        EXPECT_EQ(read_input_tags(dir / "t.flac").track, track);
    }
    // The same rule holds for ID3v2 TRCK, so "3/12" is not cut down to 3.
    write_wav_with_id3v2(dir / "t.wav", {{"TRCK", "3/12"}});
    EXPECT_EQ(read_input_tags(dir / "t.wav").track, std::nullopt);
    write_wav_with_id3v2(dir / "t.wav", {{"TRCK", "+12"}});
    EXPECT_EQ(read_input_tags(dir / "t.wav").track, 12u);
}

// Each field set in overrides replaces the file's value, and year is taken as given without
// parsing. The overrides' has_picture is ignored, so expected stays without a picture.
TEST(ApplyTagOverrides, GivenFieldsWinAndPictureStaysFromTheFile) {
    QibMetadata file_meta = expected_fields(false);
    QibMetadata overrides;
    overrides.title = "New title";
    overrides.year = "not a number";
    overrides.track = 12;
    overrides.comment = "from the command line";
    overrides.has_picture = true;

    apply_tag_overrides(file_meta, overrides);

    QibMetadata expected = expected_fields(false);
    expected.title = "New title";
    expected.year = "not a number";
    expected.track = 12;
    expected.comment = "from the command line";
    EXPECT_EQ(file_meta, expected);

    QibMetadata with_picture = expected_fields(true);
    // An empty override record leaves everything as it was, including a picture found in the file.
    apply_tag_overrides(with_picture, QibMetadata{});
    EXPECT_EQ(with_picture, expected_fields(true));
}

}  // namespace
}  // namespace qib
