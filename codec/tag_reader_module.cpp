// The tag reader module (see tag_reader.h): TagLib's reading of the primary
// tag of WAV, AIFF and FLAC files.
#include <taglib/aifffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <optional>
#include <string>

#include "codec/tag_reader.h"

namespace {

// Where each field lives in one tag format. The date is looked up under
// `year_key` first, then under the recording date `date_key`.
struct FieldKeys {
    const char* title;
    const char* artist;
    const char* album;
    const char* genre;
    const char* track;
    const char* year_key;
    const char* date_key;
};

// ID3v2: TagLib turns a version 2.3 TYER into TDRC while reading, so TDRC is
// usually where the year is found.
constexpr FieldKeys kId3v2Keys{"TIT2", "TPE1", "TALB", "TCON", "TRCK", "TYER", "TDRC"};
constexpr FieldKeys kVorbisKeys{"TITLE", "ARTIST", "ALBUM", "GENRE", "TRACKNUMBER", "YEAR", "DATE"};

// The first value of the first frame with this id, when it is a text frame.
std::optional<std::string> first_text(const TagLib::ID3v2::Tag& tag, const char* id) {
    const auto& frames = tag.frameListMap();
    const auto found = frames.find(id);
    if (found == frames.end() || found->second.isEmpty()) return std::nullopt;
    const auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(found->second.front());
    if (text == nullptr) return std::nullopt;
    const TagLib::StringList values = text->fieldList();
    if (values.isEmpty()) return std::nullopt;
    return values.front().to8Bit(true);
}

std::optional<std::string> first_text(const TagLib::Ogg::XiphComment& tag, const char* key) {
    const auto& fields = tag.fieldListMap();
    const auto found = fields.find(key);
    if (found == fields.end() || found->second.isEmpty()) return std::nullopt;
    return found->second.front().to8Bit(true);
}

// The texts behind one QibTagFields.
struct FoundFields {
    std::optional<std::string> title, artist, album, genre, date, track;
    bool has_picture = false;
};

template <typename Tag>
FoundFields fields_of(const Tag& tag, const FieldKeys& keys) {
    FoundFields found;
    found.title = first_text(tag, keys.title);
    found.artist = first_text(tag, keys.artist);
    found.album = first_text(tag, keys.album);
    found.genre = first_text(tag, keys.genre);
    found.date = first_text(tag, keys.year_key);
    if (!found.date) found.date = first_text(tag, keys.date_key);
    found.track = first_text(tag, keys.track);
    return found;
}

FoundFields from_id3v2(const TagLib::ID3v2::Tag& tag) {
    FoundFields found = fields_of(tag, kId3v2Keys);
    const auto& frames = tag.frameListMap();
    const auto pictures = frames.find("APIC");
    found.has_picture = pictures != frames.end() && !pictures->second.isEmpty();
    return found;
}

std::optional<FoundFields> read_wav(const TagLib::FileName path) {
    TagLib::RIFF::WAV::File file(path);
    if (!file.isValid() || !file.hasID3v2Tag()) return std::nullopt;
    return from_id3v2(*file.ID3v2Tag());
}

std::optional<FoundFields> read_aiff(const TagLib::FileName path) {
    TagLib::RIFF::AIFF::File file(path);
    if (!file.isValid() || !file.hasID3v2Tag()) return std::nullopt;
    return from_id3v2(*file.tag());
}

std::optional<FoundFields> read_flac(const TagLib::FileName path) {
    TagLib::FLAC::File file(path);
    if (!file.isValid() || !file.hasXiphComment()) return std::nullopt;
    TagLib::Ogg::XiphComment& comment = *file.xiphComment();
    FoundFields found = fields_of(comment, kVorbisKeys);
    // FLAC keeps pictures in their own metadata blocks; a comment may carry
    // them too (METADATA_BLOCK_PICTURE).
    found.has_picture = !file.pictureList().isEmpty() || !comment.pictureList().isEmpty();
    return found;
}

std::optional<FoundFields> read_container(int container, const TagLib::FileName path) {
    switch (container) {
    case kQibTagWav: return read_wav(path);
    case kQibTagAiff: return read_aiff(path);
    case kQibTagFlac: return read_flac(path);
    default: return std::nullopt;
    }
}

QibTagText text_of(const std::optional<std::string>& text) {
    if (!text) return {nullptr, 0, 0};
    return {text->data(), text->size(), 1};
}

}  // namespace

int qib_read_primary_tag(int container, const std::filesystem::path::value_type* path, QibTagFieldsSink sink,
                         void* context) {
    try {
        const std::optional<FoundFields> found = read_container(container, path);
        if (!found) return 0;
        const QibTagFields fields{text_of(found->title), text_of(found->artist), text_of(found->album),
                                  text_of(found->genre), text_of(found->date),   text_of(found->track),
                                  found->has_picture ? 1 : 0};
        sink(context, &fields);
        return 1;
    } catch (...) {
        // A tag that cannot be read is no tag.
        return 0;
    }
}
