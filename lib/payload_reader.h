// The packed payload of a record, handed out front to back in stretches:
// from memory, or from an open file where the payload was left when the
// record was read, so that a long recording's payload is never held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "lib/qib_format.h"

namespace qib {

// Not thread-safe: one reader per stream. The memory or the file must
// outlive the reader, and nothing else may move the file's position while
// the reader is in use.
class PayloadReader {
public:
    explicit PayloadReader(std::span<const std::uint8_t> memory);
    // Reads `extent` of `file` through a buffer of `buffer_bytes`.
    PayloadReader(std::FILE* file, PayloadExtent extent, std::size_t buffer_bytes);

    // The next stretch of the payload; empty at its end, or where the file
    // could not be read to the payload's end (`read_failed`). The stretch is
    // valid until the next call.
    std::span<const std::uint8_t> next();
    bool read_failed() const { return read_failed_; }

    // The whole payload at once, in memory (a file's payload is read into a
    // buffer of its size first: for short payloads); empty when a file
    // cannot be read whole. Afterwards `next` starts again from the front,
    // from that memory.
    std::span<const std::uint8_t> whole();

private:
    std::span<const std::uint8_t> memory_;
    std::size_t memory_position_ = 0;  // bytes of `memory_` handed out
    std::FILE* file_ = nullptr;        // null once the payload is in memory
    PayloadExtent extent_;
    std::uint64_t file_position_ = 0;  // payload bytes read from the file
    std::vector<std::uint8_t> buffer_;
    std::size_t buffer_bytes_ = 0;
    bool read_failed_ = false;
};

}  // namespace qib
