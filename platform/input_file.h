// Binary reading of an input file through a C stream with 64-bit offsets,
// so files above 2 GiB work on every platform.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "base/result.h"

namespace qib {

struct FileCloser {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// Owns the stream; closing happens when the handle goes away.
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Opens `path` for binary reading. Fails with not_found, folder (on every
// system) or cannot_open, with the operating system's message. A pipe or a
// device is opened as any file (and may wait for a writer).
Result<FileHandle> open_file_for_reading(const std::filesystem::path& path);

// Opens `path` for binary reading only where it names a regular file after
// following symbolic links, and never waits to do so: a FIFO without a
// writer, a device, a socket or a folder is refused at once, a folder as
// folder, anything else that is no regular file as not_regular. For readers
// that must not hang on a file a user picked, nor read without end from a
// device.
Result<FileHandle> open_regular_file_for_reading(const std::filesystem::path& path);

// The detail of a not_regular refusal.
inline constexpr const char* kNotRegular = "is not a regular file";

// The opened file's length in bytes, without moving the read position;
// read_failed when the system cannot tell.
Result<std::uint64_t> opened_file_length(std::FILE* file);

// fseek / ftell with 64-bit offsets. `whence` is SEEK_SET, SEEK_CUR or SEEK_END.
bool seek_file(std::FILE* file, std::int64_t offset, int whence);
// -1 on failure.
std::int64_t tell_file(std::FILE* file);

}  // namespace qib
