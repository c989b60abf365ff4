/*
 * Reads bytes through a buffer from a FILE*, or hands them straight out of a memory span, and
 * writes bytes to a file or appends them to a vector. For a memory source, cursor_ and end_ span
 * the whole input from the start, and refill always fails, so read only copies from the span. For
 * a file, refill and the large-read path both go through read_file, which caps each request at
 * unread_ when a length was given. ByteSink keeps the first failed write, and status reports it.
 */
#include "lib/byte_io.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/input_file.h"

namespace qib {

BufferedSource::BufferedSource(std::FILE* file, std::size_t buffer_size, std::optional<std::uint64_t> length)
    : file_(file),
      buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(buffer_size == 0 ? 1 : buffer_size)),
      buffer_size_(buffer_size == 0 ? 1 : buffer_size),
      unread_(length) {}

std::optional<std::uint64_t> BufferedSource::left() const {
    if (file_ == nullptr) return buffered();
    if (!unread_) return std::nullopt;
    // For example, with length 100, 64 bytes read into the buffer and 10 handed out, this gives 36
    // unread plus 54 buffered, which is 90.
    return *unread_ + buffered();
}

std::size_t BufferedSource::read_file(std::uint8_t* dst, std::size_t n) {
    if (unread_) n = static_cast<std::size_t>(std::min<std::uint64_t>(n, *unread_));
    if (n == 0) return 0;
    const std::size_t got = std::fread(dst, 1, n, file_);
    // A zero count without ferror is the end of the file; only a real error is latched, which then
    // stops both refill and the direct path.
    if (got == 0 && std::ferror(file_)) io_error_ = true;
    if (unread_) *unread_ -= got;
    return got;
}

BufferedSource::BufferedSource(std::span<const std::uint8_t> memory)
    : cursor_(memory.data()), end_(memory.data() + memory.size()) {}

bool BufferedSource::refill() {
    if (file_ == nullptr || io_error_) return false;
    const std::size_t got = read_file(buffer_.get(), buffer_size_);
    if (got == 0) return false;
    cursor_ = buffer_.get();
    end_ = cursor_ + got;
    return true;
}

std::size_t BufferedSource::read(std::uint8_t* dst, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        if (cursor_ == end_) {
            // Large requests bypass the buffer once it is empty.
            if (file_ != nullptr && !io_error_ && n - done >= buffer_size_) {
                const std::size_t got = read_file(dst + done, n - done);
                done += got;
                // Stops at the end of input or on an error instead of looping without progress.
                if (got == 0) break;
                continue;
            }
            if (!refill()) break;
        }
        std::size_t take = std::min(n - done, static_cast<std::size_t>(end_ - cursor_));
        std::memcpy(dst + done, cursor_, take);
        cursor_ += take;
        done += take;
    }
    return done;
}

std::optional<std::uint64_t> BufferedSource::skip(std::uint64_t n) {
    if (file_ == nullptr || io_error_) return std::nullopt;
    const std::int64_t file_position = tell_file(file_);
    if (file_position < 0) return std::nullopt;
    // The file position is past the buffered bytes, so the next unread byte starts that many bytes
    // earlier: at position 8192 with 100 bytes buffered, this is 8092.
    const std::uint64_t start = static_cast<std::uint64_t>(file_position) - buffered();
    if (n <= buffered()) {
        cursor_ += n;
        return start;
    }
    const std::uint64_t beyond = n - buffered();
    // Only the part beyond the buffer is sought. On any failure here, cursor_ and unread_ are left
    // unchanged.
    if (beyond > static_cast<std::uint64_t>(INT64_MAX) || (unread_ && beyond > *unread_) ||
        !seek_file(file_, static_cast<std::int64_t>(beyond), SEEK_CUR)) {
        return std::nullopt;
    }
    if (unread_) *unread_ -= beyond;
    // The skip has used up the buffered bytes.
    cursor_ = end_;
    return start;
}

void ByteSink::write(const void* data, std::size_t n) {
    if (error_ || n == 0) return;
    if (bytes_ != nullptr) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        bytes_->insert(bytes_->end(), p, p + n);
        return;
    }
    if (std::fwrite(data, 1, n, file_) != n) {
        error_ = Error{ErrorKind::write_failed, std::string("write failed: ") + std::strerror(errno)};
    }
}

Result<void> ByteSink::status() const {
    if (error_) return fail(*error_);
    return {};
}

}  // namespace qib
