/*
 * Hands out a record's payload either from a memory span, all in one `next` call, or from a file
 * in stretches of at most `buffer_bytes_`. The first file read seeks to the extent's offset, and
 * later reads depend on the file position staying where the last read left it. `whole` reads a
 * file payload into an owned buffer and switches the reader to memory mode.
 */
#include "lib/payload_reader.h"

#include <algorithm>
#include <utility>

#include "platform/input_file.h"

namespace qib {

PayloadReader::PayloadReader(std::span<const std::uint8_t> memory) : memory_(memory) {}

PayloadReader::PayloadReader(std::FILE* file, PayloadExtent extent, std::size_t buffer_bytes)
    : file_(file),
      extent_(extent),
      buffer_bytes_(std::max<std::size_t>(buffer_bytes, 1)) {}

std::span<const std::uint8_t> PayloadReader::next() {
    if (file_ == nullptr) {
        // The first call returns everything left, and later calls return empty.
        const std::span<const std::uint8_t> rest = memory_.subspan(memory_position_);
        memory_position_ = memory_.size();
        return rest;
    }
    if (read_failed_ || file_position_ == extent_.size) return {};
    // The seek happens only before the first read, which is why nothing else may move the file
    // position.
    if (file_position_ == 0 && !seek_file(file_, static_cast<std::int64_t>(extent_.offset), SEEK_SET)) {
        read_failed_ = true;
        return {};
    }
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer_bytes_, extent_.size - file_position_));
    if (buffer_.size() < want) buffer_.resize(want);
    const std::size_t got = std::fread(buffer_.data(), 1, want, file_);
    if (got != want) {
        // The file ended early or failed: it changed since the record was read.
        read_failed_ = true;
        return {};
    }
    file_position_ += got;
    return {buffer_.data(), got};
}

std::span<const std::uint8_t> PayloadReader::whole() {
    if (file_ != nullptr) {
        // Only a reader that has not yet read from the file can switch to memory.
        if (file_position_ != 0 || read_failed_) return {};
        std::vector<std::uint8_t> all(static_cast<std::size_t>(extent_.size));
        if (!seek_file(file_, static_cast<std::int64_t>(extent_.offset), SEEK_SET) ||
            std::fread(all.data(), 1, all.size(), file_) != all.size()) {
            read_failed_ = true;
            return {};
        }
        buffer_ = std::move(all);
        // `memory_` views the owned `buffer_`, so the data stays valid for as long as the reader
        // lives.
        memory_ = buffer_;
        file_ = nullptr;
    }
    memory_position_ = 0;
    return memory_;
}

}  // namespace qib
