/*
 * Builds QibFile records for tests and reads them back. make_record fills the header from a
 * RecordSpec and makes a zstd payload of rows x bins int32 values, random within the spec's range.
 * The payload helpers pack, unpack or corrupt that data. record_bytes is the shared serializer
 * behind write_record and write_record_with_hole, and the latter uses count_offset to put a large
 * count into the file with a hole where its elements would be.
 */
#include "tests/support/records.h"

#include <zstd.h>

#include <fstream>
#include <random>
#include <stdexcept>

#include "lib/synthesis.h"
#include "lib/zstd_unpack.h"

namespace qib::test {

QibFile make_record(const RecordSpec& spec) {
    QibFile r;
    r.magic = kQibMagic;
    r.version = kQibVersion;
    r.channels = spec.channels;
    r.rate = spec.rate;
    r.num_frames = spec.frames;
    r.n_size = spec.n;
    r.hop = spec.hop;
    // Rows are channels × frames plus the extra rows, and the columns are n: 2 channels, 3 frames
    // and 1 extra row give 7 × n.
    r.shape = {spec.channels * spec.frames + spec.extra_rows, spec.n};
    r.scale = spec.scale;
    r.fidelity = kQibFidelity;
    r.pre_emphasis_coef = kPreEmphasisCoef;
    r.is_mid_side = spec.mid_side;
    r.original_len = spec.original_len;
    // A fixed seed gives the same weights and residuals on every run.
    std::mt19937 rng(spec.seed);
    std::uniform_real_distribution<float> weight(0.2f, 1.5f);
    for (std::size_t i = 0; i < spec.mid_curve; ++i) r.weight_mid.push_back(weight(rng));
    for (std::size_t i = 0; i < spec.side_curve; ++i) r.weight_side.push_back(weight(rng));
    std::vector<std::int32_t> values(r.shape.first * r.shape.second, 0);
    if (spec.residual_limit > 0) {
        std::uniform_int_distribution<std::int32_t> residual(-spec.residual_limit, spec.residual_limit);
        for (auto& v : values) v = residual(rng);
        // One value in the middle is set to 5000, which lies outside the range whenever
        // residual_limit is below 5000.
        if (!values.empty()) values[values.size() / 2] = 5000;
    }
    r.data = zstd_pack(values);
    return r;
}

std::vector<std::uint8_t> zstd_pack(std::span<const std::int32_t> values, int level) {
    // ZSTD_compressBound is the largest size the output can have, so one call is enough and the
    // vector is then cut to the real size.
    std::vector<std::uint8_t> out(ZSTD_compressBound(values.size_bytes()));
    const std::size_t n = ZSTD_compress(out.data(), out.size(), values.data(), values.size_bytes(), level);
    if (ZSTD_isError(n)) throw std::runtime_error(ZSTD_getErrorName(n));
    out.resize(n);
    return out;
}

std::vector<std::int32_t> payload_values(const QibFile& record) {
    std::vector<std::int32_t> values(record.shape.first * record.shape.second);
    // Anything but exactly rows × bins × 4 decompressed bytes is rejected, whether the data is
    // shorter or longer.
    const std::size_t n = ZSTD_decompress(values.data(), values.size() * 4, record.data.data(), record.data.size());
    if (ZSTD_isError(n) || n != values.size() * 4) throw std::runtime_error("payload does not hold rows x bins values");
    return values;
}

void damage_payload(QibFile& record) {
    // The first four bytes, the zstd frame magic, are left alone, so the data is still seen as
    // zstd and fails while it is decoded.
    for (std::size_t i = 4; i < record.data.size(); ++i) record.data[i] ^= 0xA5;
}

// Packs the first intact_values values as one frame and the rest as a second frame. The second is
// damaged in its second half and cut by one byte, so a decoder that reads through both gets
// exactly intact_values good values. intact_values must not exceed the record's value count.
void damage_payload_after(QibFile& record, std::size_t intact_values) {
    const std::vector<std::int32_t> values = payload_values(record);
    const std::span<const std::int32_t> all(values);
    record.data = zstd_pack(all.first(intact_values));
    std::vector<std::uint8_t> rest = zstd_pack(all.subspan(intact_values));
    for (std::size_t i = rest.size() / 2; i < rest.size(); ++i) rest[i] ^= 0x5A;
    rest.pop_back();
    record.data.insert(record.data.end(), rest.begin(), rest.end());
}

QibFile silent_record(std::uint64_t frames, std::uint32_t rate) {
    // With frames 0, make_record makes no payload values, and num_frames, shape and data are all
    // set below.
    QibFile r = make_record({.channels = 2, .rate = rate, .n = 2048, .hop = 1024, .frames = 0,
                             .mid_curve = 2048, .side_curve = 2048});
    r.num_frames = frames;
    r.shape = {2 * frames, 2048};
    constexpr std::uint32_t kBlockBytes = 128 * 1024;
    // Counts 128 KiB blocks, rounding up. For 64 frames, 128 rows × 2048 bins × 4 bytes make 1
    // MiB, or 8 blocks.
    const std::uint64_t blocks = (r.shape.first * r.shape.second * 4 + kBlockBytes - 1) / kBlockBytes;
    // Magic; no content size, not one segment; a 128 KiB window.
    r.data = {0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x38};
    r.data.reserve(r.data.size() + 4 * blocks);
    for (std::uint64_t b = 0; b < blocks; ++b) {
        // Block header: the size, type 1 (RLE), the last-block bit; then the byte.
        const std::uint32_t header = (kBlockBytes << 3) | (1u << 1) | (b + 1 == blocks ? 1u : 0u);
        r.data.insert(r.data.end(), {static_cast<std::uint8_t>(header), static_cast<std::uint8_t>(header >> 8),
                                     static_cast<std::uint8_t>(header >> 16), 0x00});
    }
    return r;
}

std::optional<std::vector<std::int32_t>> unpack_rows(const QibFile& record, const DecodeLayout& layout) {
    std::vector<std::int32_t> values(layout.row_values());
    ZstdUnpacker unpacker(record.data);
    // The int32 values are filled in place as raw bytes, values.size() × 4 of them.
    std::span<std::uint8_t> bytes(reinterpret_cast<std::uint8_t*>(values.data()), values.size() * 4);
    if (!unpacker.read_all_into(bytes)) return std::nullopt;
    // The row stride given is bins × channels values.
    undo_frame_deltas(reinterpret_cast<std::uint32_t*>(values.data()), values.size(), layout.bins * layout.channels);
    return values;
}

std::string record_bytes(const QibFile& record) {
    std::vector<std::uint8_t> bytes;
    ByteSink sink(bytes);
    if (Result<void> written = serialize_qib_file(record, sink); !written) {
        throw std::runtime_error(written.error().detail);
    }
    return std::string(bytes.begin(), bytes.end());
}

void write_record(const std::filesystem::path& path, const QibFile& record) {
    std::ofstream file(path, std::ios::binary);
    const std::string bytes = record_bytes(record);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

namespace {

// Where the count of `field` lies in the bytes of `record`.
std::size_t count_offset(const QibFile& record, LargeField field) {
    // Adds the serialized widths of the fields ahead of the metadata, in their order, and the
    // metadata itself is serialized again here only to learn its size.
    const std::size_t meta_at = 4 + 8 + record.version.size() + 8 + record.data.size() + 2 + 4 + 16 + 4;
    std::vector<std::uint8_t> meta;
    ByteSink sink(meta);
    (void)serialize_qib_metadata(record.meta, sink);
    switch (field) {
    case LargeField::data: return 4 + 8 + record.version.size();
    case LargeField::title: return meta_at + 1;
    // Counts back from the metadata's end past the comment text and the 8-byte count in front of
    // it. record.meta.comment must be set, or .value() throws.
    case LargeField::comment: return meta_at + meta.size() - 1 - record.meta.comment.value().size() - 8;
    case LargeField::weight_mid: return meta_at + meta.size() + 4 + 8 + 8 + 8;
    }
    throw std::logic_error("no such field");
}

}  // namespace

void write_record_with_hole(const std::filesystem::path& path, const QibFile& record, LargeField field,
                            std::uint64_t count) {
    const std::string bytes = record_bytes(record);
    const std::size_t at = count_offset(record, field);
    const std::uint64_t element_size = field == LargeField::weight_mid ? sizeof(float) : 1;
    std::ofstream file(path, std::ios::binary);
    // Writes the prefix and the new 8-byte count, then seeks past count × element size bytes,
    // which leaves a hole that reads as zeros. After that come the bytes that followed the old
    // count, so a count of 2^30 for weight_mid skips 4 GiB.
    file.write(bytes.data(), static_cast<std::streamsize>(at));
    file.write(reinterpret_cast<const char*>(&count), sizeof count);
    file.seekp(static_cast<std::streamoff>(count * element_size), std::ios::cur);
    file.write(bytes.data() + at + 8, static_cast<std::streamsize>(bytes.size() - at - 8));
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace qib::test
