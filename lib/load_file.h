// Loading a .qib file: the record, checked to be decodable on this machine,
// or why not. A long payload stays in the file, which is kept open, and is
// read as it is unpacked. Nothing is printed; the caller decides what the
// user sees.
#pragma once

#include <cstddef>
#include <filesystem>

#include "lib/payload_reader.h"
#include "platform/input_file.h"
#include "base/result.h"
#include "lib/qib_format.h"
#include "lib/record_checks.h"

namespace qib {

// A record read from a file, with the layout `check_record` gave it. Where
// `payload_in_file` is set, `record.data` is empty and the payload lies in
// `file` there.
struct LoadedRecord {
    QibFile record;
    DecodeLayout layout;
    FileHandle file;
    std::optional<PayloadExtent> payload_in_file;
    std::size_t read_buffer_bytes = 0;

    // A reader of the payload, wherever it lies; one at a time.
    PayloadReader payload() const;
};

// The codec reads through 1 MiB; the player through 2 MiB.
inline constexpr std::size_t kDefaultRecordReadBuffer = std::size_t{1} << 20;

// Which files a load reads.
enum class FileAccess {
    any,           // whatever opens: a pipe is read to its end (the codec's input)
    regular_only,  // regular files only, opened without waiting and read no
                   // further than the length they had when opened (the player's)
};

// Reads the one record at the start of `path` through a buffer of
// `read_buffer_bytes` (bytes after the record are never read) and checks it
// against `limits` for a decode of `variant`. A payload longer than the
// buffer stays in the file where the file can seek. Fails as opening the
// file does (not_found, folder, not_regular, cannot_open), as the record
// reader does, or with the limit `check_record` names.
Result<LoadedRecord> load_qib_file(const std::filesystem::path& path, const DecodeLimits& limits,
                         const DecodeVariant& variant = {},
                         std::size_t read_buffer_bytes = kDefaultRecordReadBuffer,
                         FileAccess access = FileAccess::any);

}  // namespace qib
