#include "input_tags.h"

#include <taglib/aifffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <cstdint>
#include <string_view>

#include "decimal.h"
#include "input_path.h"
#include "utf8.h"

namespace qib {

namespace {

// Where each field lives in one tag format. Year is looked up under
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

template <typename Tag>
QibMetadata fields_of(const Tag& tag, const FieldKeys& keys) {
    QibMetadata meta;
    meta.title = first_text(tag, keys.title);
    meta.artist = first_text(tag, keys.artist);
    meta.album = first_text(tag, keys.album);
    meta.genre = first_text(tag, keys.genre);
    std::optional<std::string> date = first_text(tag, keys.year_key);
    if (!date) date = first_text(tag, keys.date_key);
    if (date) meta.year = year_from_date_text(*date);
    if (const auto track = first_text(tag, keys.track)) meta.track = parse_u32_decimal(*track);
    return meta;
}

QibMetadata from_id3v2(const TagLib::ID3v2::Tag& tag) {
    QibMetadata meta = fields_of(tag, kId3v2Keys);
    const auto& frames = tag.frameListMap();
    const auto pictures = frames.find("APIC");
    meta.has_picture = pictures != frames.end() && !pictures->second.isEmpty();
    return meta;
}

QibMetadata read_wav(const std::filesystem::path& path) {
    TagLib::RIFF::WAV::File file(path.c_str());
    if (!file.isValid() || !file.hasID3v2Tag()) return {};
    return from_id3v2(*file.ID3v2Tag());
}

QibMetadata read_aiff(const std::filesystem::path& path) {
    TagLib::RIFF::AIFF::File file(path.c_str());
    if (!file.isValid() || !file.hasID3v2Tag()) return {};
    return from_id3v2(*file.tag());
}

QibMetadata read_flac(const std::filesystem::path& path) {
    TagLib::FLAC::File file(path.c_str());
    if (!file.isValid() || !file.hasXiphComment()) return {};
    TagLib::Ogg::XiphComment& comment = *file.xiphComment();
    QibMetadata meta = fields_of(comment, kVorbisKeys);
    // FLAC keeps pictures in their own metadata blocks; a comment may carry
    // them too (METADATA_BLOCK_PICTURE).
    meta.has_picture = !file.pictureList().isEmpty() || !comment.pictureList().isEmpty();
    return meta;
}

}  // namespace

std::optional<std::string> year_from_date_text(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t c = 0;
        const std::size_t length = decode_utf8(text, i, c);
        if (length == 0 || !is_unicode_white_space(c)) break;
        i += length;
    }
    if (text.size() - i < 4) return std::nullopt;
    unsigned year = 0;
    for (std::size_t k = i; k < i + 4; ++k) {
        if (text[k] < '0' || text[k] > '9') return std::nullopt;
        year = year * 10 + static_cast<unsigned>(text[k] - '0');
    }
    return std::to_string(year);
}

QibMetadata read_input_tags(const std::filesystem::path& path) {
    const auto extension = path_extension(path);
    if (!extension) return {};
    const std::string type = ascii_lower(*extension);
    try {
        if (type == "wav" || type == "wave") return read_wav(path);
        if (type == "aiff" || type == "aif" || type == "aifc" || type == "afc") return read_aiff(path);
        if (type == "flac") return read_flac(path);
    } catch (const std::exception&) {
        // A tag that cannot be read is no tag.
    }
    return {};
}

void apply_tag_overrides(QibMetadata& meta, QibMetadata overrides) {
    if (overrides.title) meta.title = std::move(overrides.title);
    if (overrides.artist) meta.artist = std::move(overrides.artist);
    if (overrides.album) meta.album = std::move(overrides.album);
    if (overrides.year) meta.year = std::move(overrides.year);
    if (overrides.genre) meta.genre = std::move(overrides.genre);
    if (overrides.track) meta.track = overrides.track;
    if (overrides.comment) meta.comment = std::move(overrides.comment);
}

}  // namespace qib
