// QibFile records for tests: small, with a real zstd payload of residuals,
// and the same payload damaged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lib/qib_format.h"
#include "lib/record_checks.h"

namespace qib::test {

struct RecordSpec {
    std::uint16_t channels = 1;
    std::uint32_t rate = 8000;
    std::uint64_t n = 8;           // transform length, also the row length
    std::uint64_t hop = 4;
    std::uint64_t frames = 3;      // transform frames
    std::uint64_t extra_rows = 0;  // rows beyond channels x frames
    float scale = 1000.0f;
    bool mid_side = false;
    std::uint64_t original_len = 0;
    std::size_t mid_curve = 8;     // weight values given; random in [0.2, 1.5]
    std::size_t side_curve = 8;
    // Residuals are random in [-limit, limit], as quantised music is, with
    // one value past the dequantiser's power table; 0 gives all zeros.
    std::int32_t residual_limit = 300;
    unsigned seed = 1;
};

QibFile make_record(const RecordSpec& spec);

// One zstd frame holding `values` as little-endian int32.
std::vector<std::uint8_t> zstd_pack(std::span<const std::int32_t> values, int level = 3);

// The rows x bins values of an intact payload.
std::vector<std::int32_t> payload_values(const QibFile& record);

// Damage that zstd finds at once: every byte after the frame's magic flipped.
void damage_payload(QibFile& record);

// Damage found only once the payload has been unpacked past its first
// `intact_values` values: they stay one intact frame, the rest follows as a
// second frame whose second half is flipped and whose last byte is cut.
void damage_payload_after(QibFile& record, std::size_t intact_values);

// A silent stereo record laid out as the encoder writes it (transform length
// 2048, hop 1024) with `frames` transform frames, however many: its payload is one
// zstd frame of RLE blocks, four bytes per 128 KiB of zero residuals.
QibFile silent_record(std::uint64_t frames, std::uint32_t rate = 44100);

// All rows x bins values of the payload with the frame deltas undone, at
// once (the decoder does it batch by batch); nullopt when the payload is
// damaged or holds fewer values. Values past them are never unpacked.
std::optional<std::vector<std::int32_t>> unpack_rows(const QibFile& record, const DecodeLayout& layout);

std::string record_bytes(const QibFile& record);
void write_record(const std::filesystem::path& path, const QibFile& record);

// The sequences and texts that a sparse file can make large.
enum class LargeField { data, title, comment, weight_mid };

// Writes `record` as a sparse file in which `field` declares `count`
// elements (bytes; floats for a weight curve) that lie in a hole of zeros:
// gigabytes of record on a few kilobytes of disk. The field must be empty
// in `record`, and present where it is optional.
void write_record_with_hole(const std::filesystem::path& path, const QibFile& record, LargeField field,
                            std::uint64_t count);

}  // namespace qib::test
