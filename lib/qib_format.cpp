#include "lib/qib_format.h"
#include "base/utf8.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string_view>

#include "platform/page_memory.h"

namespace qib {

namespace {

static_assert(std::endian::native == std::endian::little,
              "the record encoding is written for little-endian machines");

// Room reserved ahead of the bytes actually read, at most.
constexpr std::uint64_t kMaxReserveBytes = 1 << 20;
constexpr std::uint64_t kFirstChunkBytes = 1 << 12;
// What a listing reads at a time of the fields it passes over.
constexpr std::size_t kPassingChunkBytes = 1 << 16;
// A UTF-8 character is at most this long.
constexpr std::size_t kMaxCharacterBytes = 4;

// ---- writing ----

template <typename T>
void put(ByteSink& sink, T value) {
    sink.write(&value, sizeof value);
}

void put_bytes(ByteSink& sink, const void* data, std::size_t n) {
    put<std::uint64_t>(sink, n);
    sink.write(data, n);
}

void put_text(ByteSink& sink, const std::string& text) { put_bytes(sink, text.data(), text.size()); }

void put_floats(ByteSink& sink, const std::vector<float>& values) {
    put<std::uint64_t>(sink, values.size());
    sink.write(values.data(), values.size() * sizeof(float));
}

// ---- reading ----

// What a reader refusal of `kind` says.
std::string refusal_text(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::early_end: return "the file ends inside the record";
        case ErrorKind::read_failed: return "input/output error while reading";
        case ErrorKind::invalid_option_tag: return "invalid option tag";
        case ErrorKind::invalid_bool: return "invalid boolean";
        case ErrorKind::invalid_utf8: return "text is not valid UTF-8";
        default: return "read error";
    }
}

// Drops a character cut short by the end of `text`, which was valid UTF-8
// before it was cut.
void cut_to_character(std::string& text) {
    std::size_t lead = text.size();
    while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead == 0) return;
    --lead;
    const unsigned char byte = static_cast<unsigned char>(text[lead]);
    const std::size_t length = byte < 0x80 ? 1 : (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3 : 4;
    if (lead + length > text.size()) text.resize(lead);
}

struct Reader {
    BufferedSource& source;
    std::optional<Error> error;
    std::stop_token stop{};
    std::vector<std::uint8_t> passing{};  // a listing's chunk of passing bytes

    bool refuse(ErrorKind kind) {
        if (!error) error = Error{kind, "not a readable record: " + refusal_text(kind)};
        return false;
    }

    bool bytes(void* dst, std::size_t n) {
        if (error) return false;
        if (source.read(static_cast<std::uint8_t*>(dst), n) == n) return true;
        return refuse(source.io_error() ? ErrorKind::read_failed : ErrorKind::early_end);
    }

    template <typename T>
    bool number(T& value) {
        return bytes(&value, sizeof value);
    }

    bool boolean(bool& value) {
        std::uint8_t b = 0;
        if (!number(b)) return false;
        if (b > 1) return refuse(ErrorKind::invalid_bool);
        value = b == 1;
        return true;
    }

    // Resizes `out` to `size` elements, `size` <= `count`. A larger buffer,
    // twice the old one at least (but never past the declared count), gets
    // all its pages before the old contents are copied in: for a payload of
    // megabytes, one fault per small page costs more than the copying.
    template <typename Vec>
    static void grow(Vec& out, std::uint64_t size, std::uint64_t count) {
        using Elem = typename Vec::value_type;
        if (size > out.capacity()) {
            const std::uint64_t capacity =
                std::min(count, std::max<std::uint64_t>(size, 2 * out.capacity()));
            Vec larger;
            larger.reserve(static_cast<std::size_t>(capacity));
            prepare_pages_for_writing(larger.data(), static_cast<std::size_t>(capacity * sizeof(Elem)));
            larger.assign(out.begin(), out.end());
            out.swap(larger);
        }
        out.resize(static_cast<std::size_t>(size));
    }

    // Reads `count` elements into `out`. Room is taken in steps as the
    // elements arrive: at most 1 MiB before the first ones, and afterwards
    // never more than twice what has arrived, so a damaged count costs no
    // more than the input really holds.
    template <typename Vec>
    bool sequence(Vec& out, std::uint64_t count) {
        using Elem = typename Vec::value_type;
        // A count beyond what the input still holds ends early, without
        // reading on to the end.
        if (const std::optional<std::uint64_t> left = source.left(); left && count > *left / sizeof(Elem)) {
            return refuse(ErrorKind::early_end);
        }
        const std::uint64_t max_chunk = kMaxReserveBytes / sizeof(Elem);
        // Chunks start small and double, so a damaged count in a tiny input
        // costs little, and a genuine large sequence is read in 1 MiB steps.
        std::uint64_t chunk = kFirstChunkBytes / sizeof(Elem);
        out.clear();
        std::uint64_t done = 0;
        while (done < count) {
            std::uint64_t take = std::min(count - done, chunk);
            chunk = std::min(chunk * 2, max_chunk);
            grow(out, done + take, count);
            if (!bytes(out.data() + done, static_cast<std::size_t>(take * sizeof(Elem)))) return false;
            done += take;
        }
        return true;
    }

    template <typename Vec>
    bool counted(Vec& out) {
        std::uint64_t count = 0;
        return number(count) && sequence(out, count);
    }

    bool text(std::string& out) {
        if (!counted(out)) return false;
        if (!is_valid_utf8(out)) return refuse(ErrorKind::invalid_utf8);
        return true;
    }

    template <typename T, typename ReadValue>
    bool optional(std::optional<T>& out, ReadValue read_value) {
        std::uint8_t tag = 0;
        if (!number(tag)) return false;
        if (tag > 1) return refuse(ErrorKind::invalid_option_tag);
        if (tag == 0) {
            out.reset();
            return true;
        }
        T value{};
        if (!read_value(value)) return false;
        out = std::move(value);
        return true;
    }

    bool optional_text(std::optional<std::string>& out) {
        return optional(out, [this](std::string& v) { return text(v); });
    }

    bool metadata(QibMetadata& m) {
        return optional_text(m.title) && optional_text(m.artist) && optional_text(m.album) &&
               optional_text(m.year) && optional_text(m.genre) &&
               optional(m.track, [this](std::uint32_t& v) { return number(v); }) &&
               optional_text(m.comment) && boolean(m.has_picture);
    }

    // The payload into `f.data`, or past it when `leave` says so.
    bool payload(QibFile& f, std::uint64_t keep_bytes, std::optional<PayloadExtent>* leave) {
        std::uint64_t count = 0;
        if (!number(count)) return false;
        if (leave != nullptr && count > keep_bytes) {
            if (std::optional<std::uint64_t> offset = source.skip(count)) {
                *leave = PayloadExtent{*offset, count};
                return true;
            }
        }
        return sequence(f.data, count);
    }

    // ---- a listing: the fields it does not hold are passed over ----

    bool stopped() {
        if (!stop.stop_requested()) return false;
        if (!error) error = Error{ErrorKind::stopped, "stopped"};
        return true;
    }

    std::uint8_t* chunk_buffer() {
        // Room for the start of a character carried over from the last chunk.
        if (passing.empty()) passing.resize(kPassingChunkBytes + kMaxCharacterBytes - 1);
        return passing.data();
    }

    // Moves past `count` elements of `size` bytes without keeping them. A
    // count beyond what the input holds ends early, as when reading them.
    bool pass(std::uint64_t count, std::size_t size) {
        if (error) return false;
        const std::optional<std::uint64_t> left = source.left();
        if ((left && count > *left / size) || count > std::numeric_limits<std::uint64_t>::max() / size) {
            return refuse(ErrorKind::early_end);
        }
        std::uint64_t rest = count * size;
        if (source.skip(rest)) return true;
        while (rest > 0) {
            if (stopped()) return false;
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(rest, kPassingChunkBytes));
            if (!bytes(chunk_buffer(), take)) return false;
            rest -= take;
        }
        return true;
    }

    // Reads a text of `count` bytes a chunk at a time, checking it as it
    // passes and keeping its first `keep` bytes in `kept` (when given), cut
    // back to a character's end. Bytes that are not UTF-8 are refused only
    // once the whole text has arrived, so that a text that is also cut short
    // ends early, as when it is read whole.
    bool pass_text(std::uint64_t count, std::uint64_t keep, std::string* kept) {
        if (error) return false;
        if (const std::optional<std::uint64_t> left = source.left(); left && count > *left) {
            return refuse(ErrorKind::early_end);
        }
        std::uint8_t* buffer = chunk_buffer();
        std::size_t carried = 0;  // the start of a character cut by the last chunk's end
        bool valid = true;
        for (std::uint64_t done = 0; done < count;) {
            if (stopped()) return false;
            const std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(count - done, kPassingChunkBytes));
            if (!bytes(buffer + carried, take)) return false;
            done += take;
            if (kept != nullptr && kept->size() < keep) {
                const std::size_t room = static_cast<std::size_t>(keep - kept->size());
                kept->append(reinterpret_cast<const char*>(buffer + carried), std::min(take, room));
            }
            if (!valid) continue;
            const std::string_view view(reinterpret_cast<const char*>(buffer), carried + take);
            std::size_t checked = 0;
            while (checked < view.size()) {
                char32_t c;
                const std::size_t length = decode_utf8(view, checked, c);
                if (length != 0) {
                    checked += length;
                } else if (done < count && view.size() - checked < kMaxCharacterBytes) {
                    break;  // perhaps a character the next chunk completes
                } else {
                    valid = false;
                    break;
                }
            }
            carried = view.size() - checked;
            std::memmove(buffer, buffer + checked, carried);
        }
        if (!valid) return refuse(ErrorKind::invalid_utf8);
        if (kept != nullptr && kept->size() < count) cut_to_character(*kept);
        return true;
    }

    bool counted_pass_text(std::uint64_t keep = 0, std::string* kept = nullptr) {
        std::uint64_t count = 0;
        return number(count) && pass_text(count, keep, kept);
    }

    bool listed_text(std::optional<std::string>& out, std::uint64_t keep) {
        return optional(out, [&](std::string& v) { return counted_pass_text(keep, &v); });
    }

    bool unlisted_text() {
        std::optional<std::string> none;
        return optional(none, [&](std::string&) { return counted_pass_text(); });
    }

    bool passed_sequence(std::size_t element_size) {
        std::uint64_t count = 0;
        return number(count) && pass(count, element_size);
    }

    // The fields in the record's order, as `file` reads them.
    bool listing(QibListing& l, std::uint64_t keep) {
        std::array<std::uint8_t, 4> magic{};
        std::uint64_t shape = 0, n_size = 0, original_len = 0;
        float scale = 0, fidelity = 0, pre_emphasis_coef = 0;
        std::optional<std::uint32_t> track;
        bool has_picture = false, is_mid_side = false;
        return bytes(magic.data(), magic.size()) && counted_pass_text() && passed_sequence(1) &&
               number(l.channels) && number(l.rate) && number(shape) && number(shape) && number(scale) &&
               listed_text(l.title, keep) && listed_text(l.artist, keep) && unlisted_text() &&
               unlisted_text() && unlisted_text() &&
               optional(track, [this](std::uint32_t& v) { return number(v); }) && unlisted_text() &&
               boolean(has_picture) && number(fidelity) && number(l.num_frames) && number(n_size) &&
               number(l.hop) && passed_sequence(sizeof(float)) && passed_sequence(sizeof(float)) &&
               number(pre_emphasis_coef) && boolean(is_mid_side) && number(original_len);
    }

    bool file(QibFile& f, std::uint64_t keep_bytes = 0, std::optional<PayloadExtent>* leave = nullptr) {
        return bytes(f.magic.data(), f.magic.size()) && text(f.version) && payload(f, keep_bytes, leave) &&
               number(f.channels) && number(f.rate) && number(f.shape.first) &&
               number(f.shape.second) && number(f.scale) && metadata(f.meta) &&
               number(f.fidelity) && number(f.num_frames) && number(f.n_size) && number(f.hop) &&
               counted(f.weight_mid) && counted(f.weight_side) && number(f.pre_emphasis_coef) &&
               boolean(f.is_mid_side) && number(f.original_len);
    }
};

template <typename T, typename Fill>
Result<T> read_record(BufferedSource& source, Fill fill) {
    Reader reader{source, std::nullopt};
    T record;
    if (!fill(reader, record)) return fail(std::move(*reader.error));
    return record;
}

}  // namespace

Result<void> serialize_optional_string(const std::optional<std::string>& value, ByteSink& sink) {
    put<std::uint8_t>(sink, value ? 1 : 0);
    if (value) put_text(sink, *value);
    return sink.status();
}

Result<void> serialize_qib_metadata(const QibMetadata& meta, ByteSink& sink) {
    serialize_optional_string(meta.title, sink);
    serialize_optional_string(meta.artist, sink);
    serialize_optional_string(meta.album, sink);
    serialize_optional_string(meta.year, sink);
    serialize_optional_string(meta.genre, sink);
    put<std::uint8_t>(sink, meta.track ? 1 : 0);
    if (meta.track) put<std::uint32_t>(sink, *meta.track);
    serialize_optional_string(meta.comment, sink);
    put<std::uint8_t>(sink, meta.has_picture ? 1 : 0);
    return sink.status();
}

Result<void> serialize_qib_file(const QibFile& f, ByteSink& sink) {
    sink.write(f.magic.data(), f.magic.size());
    put_text(sink, f.version);
    put_bytes(sink, f.data.data(), f.data.size());
    put(sink, f.channels);
    put(sink, f.rate);
    put(sink, f.shape.first);
    put(sink, f.shape.second);
    put(sink, f.scale);
    serialize_qib_metadata(f.meta, sink);
    put(sink, f.fidelity);
    put(sink, f.num_frames);
    put(sink, f.n_size);
    put(sink, f.hop);
    put_floats(sink, f.weight_mid);
    put_floats(sink, f.weight_side);
    put(sink, f.pre_emphasis_coef);
    put<std::uint8_t>(sink, f.is_mid_side ? 1 : 0);
    put(sink, f.original_len);
    return sink.status();
}

Result<QibFile> deserialize_qib_file(BufferedSource& source) {
    return read_record<QibFile>(source, [](Reader& r, QibFile& f) { return r.file(f); });
}

Result<QibFile> deserialize_qib_file_leaving_payload(BufferedSource& source, std::uint64_t keep_bytes,
                                                     std::optional<PayloadExtent>& payload) {
    payload.reset();
    return read_record<QibFile>(source,
                                [&](Reader& r, QibFile& f) { return r.file(f, keep_bytes, &payload); });
}

Result<QibListing> read_qib_listing(BufferedSource& source, std::uint64_t kept_text_bytes, std::stop_token stop) {
    return read_record<QibListing>(source, [&](Reader& r, QibListing& l) {
        r.stop = stop;
        return r.listing(l, kept_text_bytes);
    });
}

}  // namespace qib
