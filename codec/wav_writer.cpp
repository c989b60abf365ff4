/*
 * Writes 16-bit PCM WAV files. Floats become samples through wav_sample, either in reused blocks
 * by WavWriter::write or earlier through kWavSampleEncoding for write_encoded. create checks the
 * format, opens the replacing file and writes a header with the expected or a provisional data
 * size. Each write keeps data_bytes_ within the 32-bit limit, and finish rewrites the header when
 * the count differs before committing. Calls go create, then writes, then finish.
 */
#include "codec/wav_writer.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>

namespace qib {

namespace {

// fwrite of int16 arrays puts the bytes in file order only on a little-endian host.
static_assert(std::endian::native == std::endian::little, "samples are written in memory order");

constexpr float kFullScale = 32700.0f;
constexpr std::size_t kBlockSamples = std::size_t{1} << 18;  // 512 KiB of output per write
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr std::uint32_t kMaxMaskChannels = 18;
// KSDATAFORMAT_SUBTYPE_PCM, 00000001-0000-0010-8000-00aa00389b71.
constexpr std::uint8_t kPcmSubformat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                            0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// 44 is the RIFF header (12), an 8 + 16 byte fmt chunk and the data header (8); 68 widens fmt to
// 40 bytes.
std::size_t header_size(std::uint16_t channels) { return channels <= 2 ? 44 : 68; }

// Sample bytes a WAV file can hold: its sizes are 32-bit.
std::uint64_t data_limit(std::uint16_t channels) {
    // The RIFF size field holds header_size - 8 + data bytes, so capping data here keeps that
    // field within 32 bits too.
    return std::numeric_limits<std::uint32_t>::max() - header_size(channels);
}

Unexpected<Error> too_long() {
    return fail(ErrorKind::beyond_output_format, "the decoded audio is too long for a WAV file");
}

void put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_tag(std::vector<std::uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

Unexpected<Error> write_error(const std::string& what) {
    return fail(ErrorKind::write_failed, what + ": " + std::strerror(errno));
}

}  // namespace

std::int16_t wav_sample(float x) {
    // Written as selects so that the conversion loop vectorises.
    float v = x * kFullScale;
    v = std::max(v, -32768.0f);  // NaN stays NaN through both
    v = std::min(v, 32767.0f);
    v = v == v ? v : 0.0f;
    // Truncation toward zero: 0.5 gives 16350, 1.0 gives 32700, and -1.5 clamps to -32768.
    return static_cast<std::int16_t>(static_cast<std::int32_t>(v));
}

namespace {

void encode_wav_samples(std::span<const float> samples, std::byte* out) {
    static_assert(std::endian::native == std::endian::little, "samples are written as they lie in memory");
    // out must hold two bytes per sample.
    auto* values = reinterpret_cast<std::int16_t*>(out);
    for (std::size_t i = 0; i < samples.size(); ++i) values[i] = wav_sample(samples[i]);
}

}  // namespace

const SampleEncoding kWavSampleEncoding{sizeof(std::int16_t), &encode_wav_samples};

std::vector<std::uint8_t> wav_header(std::uint16_t channels, std::uint32_t rate,
                                     std::uint32_t data_bytes) {
    const bool extensible = channels > 2;
    const std::uint32_t fmt_size = extensible ? 40 : 16;
    const std::uint32_t block_align = std::uint32_t{channels} * 2;
    std::vector<std::uint8_t> b;
    b.reserve(header_size(channels));
    put_tag(b, "RIFF");
    // RIFF size counts everything after its own 8 bytes; e.g. stereo with 1000 data bytes gives
    // 1036.
    put32(b, static_cast<std::uint32_t>(header_size(channels) - 8 + data_bytes));
    put_tag(b, "WAVE");
    put_tag(b, "fmt ");
    put32(b, fmt_size);
    put16(b, extensible ? kFormatExtensible : kFormatPcm);
    put16(b, channels);
    put32(b, rate);
    put32(b, rate * block_align);
    put16(b, static_cast<std::uint16_t>(block_align));
    put16(b, 16);
    if (extensible) {
        // Extension size: 2 valid-bits, 4 mask and 16 subformat bytes make 22.
        put16(b, 22);
        put16(b, 16);  // valid bits per sample
        // The mask marks the first channels as speakers, up to 18; e.g. 6 channels give 0x3F and
        // 24 channels give 0x3FFFF.
        const std::uint32_t mask_bits = channels < kMaxMaskChannels ? channels : kMaxMaskChannels;
        put32(b, (std::uint32_t{1} << mask_bits) - 1);
        b.insert(b.end(), std::begin(kPcmSubformat), std::end(kPcmSubformat));
    }
    put_tag(b, "data");
    put32(b, data_bytes);
    return b;
}

Result<void> WavWriter::create(const std::filesystem::path& path, std::uint16_t channels, std::uint32_t rate,
                                std::optional<std::uint64_t> expected_samples) {
    if (channels == 0 || rate == 0) {
        return fail(ErrorKind::beyond_output_format, "a WAV file needs at least one channel and a rate");
    }
    const std::uint64_t block_align = std::uint64_t{channels} * 2;
    // Rejects, e.g., 65,535 channels, whose block align of 131,070 does not fit 16 bits.
    if (block_align > std::numeric_limits<std::uint16_t>::max() ||
        rate * block_align > std::numeric_limits<std::uint32_t>::max()) {
        return fail(ErrorKind::beyond_output_format, "too many channels or too high a rate for a WAV header");
    }
    const std::uint64_t limit = data_limit(channels);
    // Comparing with limit / 2 avoids doubling expected_samples, which could overflow, and makes
    // the doubling at header_data_bytes_ fit 32 bits.
    if (expected_samples && *expected_samples > limit / 2) return too_long();
    if (Result<void> created = output_.create(path); !created) return created;
    file_ = output_.file();
    channels_ = channels;
    rate_ = rate;
    header_data_bytes_ = expected_samples ? *expected_samples * 2 : 0;
    std::vector<std::uint8_t> header =
        wav_header(channels, rate, static_cast<std::uint32_t>(header_data_bytes_));
    if (std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
        return write_error("cannot write the WAV header");
    }
    return {};
}

Result<void> WavWriter::write(std::span<const float> samples) {
    // Checked before anything is written, so a span that would pass the limit writes none of its
    // samples.
    if (data_bytes_ + std::uint64_t{samples.size()} * 2 > data_limit(channels_)) return too_long();
    // Sizing by the span keeps a small write from growing block_ to kBlockSamples; an empty span
    // leaves the block empty and the loop does not run.
    block_.resize(std::min(kBlockSamples, samples.size()));
    for (std::size_t at = 0; at < samples.size(); at += block_.size()) {
        const std::size_t n = std::min(block_.size(), samples.size() - at);
        const float* src = samples.data() + at;
        for (std::size_t i = 0; i < n; ++i) block_[i] = wav_sample(src[i]);
        if (std::fwrite(block_.data(), 2, n, file_) != n) return write_error("cannot write samples");
        data_bytes_ += std::uint64_t{n} * 2;
    }
    return {};
}

Result<void> WavWriter::write_encoded(std::span<const std::byte> samples) {
    // Encoded samples are two bytes each already, so their byte count adds directly.
    if (data_bytes_ + std::uint64_t{samples.size()} > data_limit(channels_)) return too_long();
    if (std::fwrite(samples.data(), 1, samples.size(), file_) != samples.size()) {
        return write_error("cannot write samples");
    }
    data_bytes_ += samples.size();
    return {};
}

Result<void> WavWriter::finish() {
    // Without expected_samples create wrote a data size of 0, so any nonempty file is rewritten
    // here at offset 0, while an empty one keeps its header.
    if (data_bytes_ != header_data_bytes_) {
        std::vector<std::uint8_t> header =
            wav_header(channels_, rate_, static_cast<std::uint32_t>(data_bytes_));
        if (std::fseek(file_, 0, SEEK_SET) != 0 ||
            std::fwrite(header.data(), 1, header.size(), file_) != header.size()) {
            return write_error("cannot finish the WAV file");
        }
    }
    file_ = nullptr;
    return output_.commit();
}

}  // namespace qib
