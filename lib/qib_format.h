// The .qib file: one QibFile record in the record encoding, nothing else.
//
// Encoding: fields in declaration order, no names or padding; fixed-width
// little-endian numbers; floats as their IEEE-754 bits; a text or sequence is
// a u64 count then the elements; an optional value is a 0/1 byte then the
// value; a boolean is one 0/1 byte; a nested record is inlined.
//
// The residual payload `data` is one zstd frame holding shape.0 x shape.1
// little-endian int32 frame deltas, rows frame-major with the channels of a
// frame side by side.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "lib/byte_io.h"
#include "base/result.h"

namespace qib {

struct QibMetadata {
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::optional<std::string> album;
    std::optional<std::string> year;
    std::optional<std::string> genre;
    std::optional<std::uint32_t> track;
    std::optional<std::string> comment;
    bool has_picture = false;

    bool operator==(const QibMetadata&) const = default;
};

struct QibFile {
    std::array<std::uint8_t, 4> magic{};
    std::string version;
    std::vector<std::uint8_t> data;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::pair<std::uint64_t, std::uint64_t> shape{0, 0};
    float scale = 0.0f;
    QibMetadata meta;
    float fidelity = 0.0f;
    std::uint64_t num_frames = 0;
    std::uint64_t n_size = 0;
    std::uint64_t hop = 0;
    std::vector<float> weight_mid;
    std::vector<float> weight_side;
    float pre_emphasis_coef = 0.0f;
    bool is_mid_side = false;
    std::uint64_t original_len = 0;

    bool operator==(const QibFile&) const = default;
};

// Constants of the format as the encoder writes them.
inline constexpr std::array<std::uint8_t, 4> kQibMagic{'Q', 'I', 'B', '1'};
inline constexpr const char* kQibVersion = "1.0.0";
inline constexpr float kQibFidelity = 99.9f;
inline constexpr float kPreEmphasisCoef = 0.28f;

// Writers return success or the sink's first write error (write_failed).
Result<void> serialize_qib_file(const QibFile& record, ByteSink& sink);
Result<void> serialize_qib_metadata(const QibMetadata& meta, ByteSink& sink);
Result<void> serialize_optional_string(const std::optional<std::string>& value, ByteSink& sink);

// Readers fail with early_end (the input ends inside the record; a count
// beyond what is left counts too), read_failed (the source's I/O error),
// invalid_option_tag, invalid_bool or invalid_utf8, and never return part of
// a record. They take room for a sequence or text as its bytes arrive (at most
// 1 MiB before the first bytes, then at most twice what has arrived), so a
// damaged count in a short file ends in early_end without a large
// allocation; where the source knows what it has left (memory, a file of
// known length), a count beyond that ends in early_end before any of it is
// read. Nothing after the record is read.
Result<QibFile> deserialize_qib_file(BufferedSource& source);

// Where a payload left in its file lies.
struct PayloadExtent {
    std::uint64_t offset = 0;  // from the file's start
    std::uint64_t size = 0;
};

// As `deserialize_qib_file`, but a payload larger than `keep_bytes` is
// skipped where the source's file can seek: `data` stays empty and
// `payload` tells where it lies. A smaller payload, or one in a source that
// cannot seek, is read into `data` as usual (`payload` nullopt). Whether
// the skipped bytes are all there shows in the reads of the fields after it.
Result<QibFile> deserialize_qib_file_leaving_payload(BufferedSource& source, std::uint64_t keep_bytes,
                                                     std::optional<PayloadExtent>& payload);

// What a listing of the file shows (the title and artist) and what the
// length is computed from.
struct QibListing {
    std::optional<std::string> title;
    std::optional<std::string> artist;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint64_t num_frames = 0;
    std::uint64_t hop = 0;
};

// Reads the record as `deserialize_qib_file` does and fails wherever it
// fails, with the same kind, but holds on to the listing alone: the payload
// and the weight curves are passed over by their lengths (sought past where
// the source's file can seek, read through and dropped otherwise), every
// text is checked a chunk at a time as it passes, and of the title and the
// artist only the first `kept_text_bytes` bytes are kept, cut back to the
// end of a character. Its memory is the chunk and the kept texts, whatever
// the record declares. `stop` is looked at before every chunk: a requested
// stop ends the read with `stopped`.
Result<QibListing> read_qib_listing(BufferedSource& source, std::uint64_t kept_text_bytes,
                                    std::stop_token stop = {});

}  // namespace qib
