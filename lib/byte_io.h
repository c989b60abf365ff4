// Byte sources and sinks for the record encoding: a buffered reader over a
// file (or memory) whose buffer size the caller picks, and a writer into a
// file or a byte vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"

namespace qib {

// Reads from a FILE* through a buffer of the caller's size, or straight from
// a memory span. Not thread-safe; one source per reader.
class BufferedSource {
public:
    // Reads `file` from its position to its end, or where `length` is given,
    // no further than that many bytes: the length a regular file had when
    // opened, so that a file growing meanwhile is not read without end.
    BufferedSource(std::FILE* file, std::size_t buffer_size,
                   std::optional<std::uint64_t> length = std::nullopt);
    explicit BufferedSource(std::span<const std::uint8_t> memory);

    // Copies up to `n` bytes into `dst`; fewer only at the end of input or on
    // an I/O error (see `io_error`).
    std::size_t read(std::uint8_t* dst, std::size_t n);
    bool io_error() const { return io_error_; }

    // The bytes that are left to read, where known (memory, or a file of a
    // given length): a count beyond them cannot be read whole.
    std::optional<std::uint64_t> left() const;

    // Bytes that the source holds already, read but not yet handed out.
    std::size_t buffered() const { return static_cast<std::size_t>(end_ - cursor_); }
    // Moves past the next `n` bytes of a file without reading them and
    // gives the file offset they start at; nullopt, having skipped nothing,
    // where the source is memory or its file cannot seek (a pipe). Whether
    // the bytes are there shows only in later reads.
    std::optional<std::uint64_t> skip(std::uint64_t n);

private:
    bool refill();
    // Up to `n` bytes from the file, within its length.
    std::size_t read_file(std::uint8_t* dst, std::size_t n);

    std::FILE* file_ = nullptr;
    // Left uninitialised: only the pages a read fills are ever touched.
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t buffer_size_ = 0;
    const std::uint8_t* cursor_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    std::optional<std::uint64_t> unread_;  // bytes of a file of known length not yet taken from it
    bool io_error_ = false;
};

// Writes into a FILE* or appends to a byte vector. The first failed write is
// kept and every later write is skipped.
class ByteSink {
public:
    explicit ByteSink(std::FILE* file) : file_(file) {}
    explicit ByteSink(std::vector<std::uint8_t>& bytes) : bytes_(&bytes) {}

    void write(const void* data, std::size_t n);
    // Success, or the first write error (write_failed).
    Result<void> status() const;

private:
    std::FILE* file_ = nullptr;
    std::vector<std::uint8_t>* bytes_ = nullptr;
    std::optional<Error> error_;
};

}  // namespace qib
