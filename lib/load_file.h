// Loading a .qib file into memory: the record, checked to be decodable on
// this machine, or why not. Nothing is printed; the caller decides what the
// user sees.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

#include "qib_format.h"
#include "record_checks.h"

namespace qib {

// A record read whole from a file, with the layout `check_record` gave it.
struct LoadedRecord {
    QibFile record;
    DecodeLayout layout;
};

enum class LoadErrorKind {
    cannot_open,     // the file could not be opened for reading (`os_error` says why)
    folder,          // the path names a folder
    unreadable,      // the bytes do not hold one whole record (`read_error` says why)
    beyond_limits,   // the record reads but its sizes fail `check_record`
};

struct LoadError {
    LoadErrorKind kind = LoadErrorKind::cannot_open;
    std::error_code os_error;  // cannot_open only
    ReadError read_error{};    // unreadable only

    // One line for a diagnostic, in lower case: "is a directory", ...
    std::string describe() const;
};

using RecordLoad = std::variant<LoadedRecord, LoadError>;

// The codec reads through 1 MiB; the player through 2 MiB.
inline constexpr std::size_t kDefaultRecordReadBuffer = std::size_t{1} << 20;

// Reads the one record at the start of `path` through a buffer of
// `read_buffer_bytes` (bytes after the record are never read) and checks it
// against `limits` for a decode of `variant`.
RecordLoad load_qib_file(const std::filesystem::path& path, const DecodeLimits& limits,
                         const DecodeVariant& variant = {},
                         std::size_t read_buffer_bytes = kDefaultRecordReadBuffer);

}  // namespace qib
