#include "byte_io.h"

#include <cerrno>
#include <cstring>

#include "platform/input_file.h"

namespace qib {

BufferedSource::BufferedSource(std::FILE* file, std::size_t buffer_size)
    : file_(file),
      buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(buffer_size == 0 ? 1 : buffer_size)),
      buffer_size_(buffer_size == 0 ? 1 : buffer_size) {}

BufferedSource::BufferedSource(std::span<const std::uint8_t> memory)
    : cursor_(memory.data()), end_(memory.data() + memory.size()) {}

bool BufferedSource::refill() {
    if (file_ == nullptr || io_error_) return false;
    std::size_t got = std::fread(buffer_.get(), 1, buffer_size_, file_);
    if (got == 0) {
        if (std::ferror(file_)) io_error_ = true;
        return false;
    }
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
                std::size_t got = std::fread(dst + done, 1, n - done, file_);
                done += got;
                if (got == 0 && std::ferror(file_)) io_error_ = true;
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
    const std::uint64_t start = static_cast<std::uint64_t>(file_position) - buffered();
    if (n <= buffered()) {
        cursor_ += n;
        return start;
    }
    const std::uint64_t beyond = n - buffered();
    if (beyond > static_cast<std::uint64_t>(INT64_MAX) ||
        !seek_file(file_, static_cast<std::int64_t>(beyond), SEEK_CUR)) {
        return std::nullopt;
    }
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
        error_ = std::string("write failed: ") + std::strerror(errno);
    }
}

}  // namespace qib
