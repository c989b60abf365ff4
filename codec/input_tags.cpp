/*
 * Reads an input's primary tag through a separately loaded tag reader module and turns its fields
 * into a QibMetadata. The module is loaded once, its one entry point is called with a container
 * type chosen from the lower-cased extension, and it hands the found fields back through a
 * callback into FieldsReceiver. Date text is cut down to a four-digit year and track text parsed
 * as decimal; command-line overrides are then laid over the result field by field.
 */
#include "codec/input_tags.h"

#include <cstdint>
#include <string>

#include "codec/abnormal_end.h"
#include "codec/decimal.h"
#include "codec/input_path.h"
#include "platform/shared_library.h"
#include "codec/tag_reader.h"
#include "base/utf8.h"

namespace qib {

namespace {

using ReadPrimaryTag = decltype(&qib_read_primary_tag);

// A failure to load or bind ends the command abnormally instead of returning, so callers always
// get a callable pointer.
ReadPrimaryTag open_tag_reader() {
    const Result<void*> module = open_shared_library_beside_program(QIB_TAG_READER_FILE_NAME);
    if (!module) abnormal_end("cannot load " + std::string(QIB_TAG_READER_FILE_NAME) + ": " + module.error().detail);
    ReadPrimaryTag read = nullptr;
    if (!bind_symbol(*module, read, kQibReadPrimaryTagSymbol)) {
        abnormal_end(std::string(QIB_TAG_READER_FILE_NAME) + " lacks " + kQibReadPrimaryTagSymbol);
    }
    return read;
}

// Loaded once per process, on first use.
ReadPrimaryTag tag_reader() {
    static const ReadPrimaryTag read = open_tag_reader();
    return read;
}

// A field the module did not find stays unset; a found one keeps its exact bytes, embedded zeros
// included, since the size is given.
std::optional<std::string> text_of(const QibTagText& text) {
    if (text.present == 0) return std::nullopt;
    return std::string(text.data, text.size);
}

// Fills the record from the fields the module found. Nothing may be thrown
// back through the module: a failure is only noted.
struct FieldsReceiver {
    QibMetadata meta;
    bool failed = false;

    static void receive(void* context, const QibTagFields* fields) {
        auto& self = *static_cast<FieldsReceiver*>(context);
        // Any exception, from parsing or allocation, only sets failed; read_input_tags then
        // discards the whole record.
        try {
            self.meta.title = text_of(fields->title);
            self.meta.artist = text_of(fields->artist);
            self.meta.album = text_of(fields->album);
            self.meta.genre = text_of(fields->genre);
            if (const auto date = text_of(fields->date)) self.meta.year = year_from_date_text(*date);
            if (const auto track = text_of(fields->track)) self.meta.track = parse_u32_decimal(*track);
            self.meta.has_picture = fields->has_picture != 0;
        } catch (...) {
            self.failed = true;
        }
    }
};

std::optional<int> container_of(const std::string& type) {
    if (type == "wav" || type == "wave") return kQibTagWav;
    if (type == "aiff" || type == "aif" || type == "aifc" || type == "afc") return kQibTagAiff;
    if (type == "flac") return kQibTagFlac;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> year_from_date_text(const std::string& text) {
    std::size_t i = 0;
    // Skips leading white space one UTF-8 character at a time; an invalid sequence stops the skip
    // and then fails the digit check.
    while (i < text.size()) {
        char32_t c = 0;
        const std::size_t length = decode_utf8(text, i, c);
        if (length == 0 || !is_unicode_white_space(c)) break;
        i += length;
    }
    // At least four bytes must remain; text after the four digits ("2021-05-03") is ignored.
    if (text.size() - i < 4) return std::nullopt;
    unsigned year = 0;
    for (std::size_t k = i; k < i + 4; ++k) {
        if (text[k] < '0' || text[k] > '9') return std::nullopt;
        // Example: "  0987x" skips two spaces, reads 0, 9, 8, 7 into 987 and returns "987".
        year = year * 10 + static_cast<unsigned>(text[k] - '0');
    }
    return std::to_string(year);
}

void load_tag_reader_module() { tag_reader(); }

QibMetadata read_input_tags(const std::filesystem::path& path) {
    const auto extension = path_extension(path);
    if (!extension) return {};
    const auto container = container_of(ascii_lower(*extension));
    if (!container) return {};
    // Reached only for a known container, so other extensions never load the module.
    const ReadPrimaryTag read = tag_reader();
    FieldsReceiver receiver;
    // A tag that cannot be read is no tag.
    if (read(*container, path.c_str(), &FieldsReceiver::receive, &receiver) == 0 || receiver.failed) return {};
    return std::move(receiver.meta);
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
