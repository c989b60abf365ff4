#include "load_file.h"

#include <utility>

#include "byte_io.h"
#include "platform/input_file.h"

namespace qib {

namespace {

LoadError failure(LoadErrorKind kind) {
    LoadError error;
    error.kind = kind;
    return error;
}

}  // namespace

std::string LoadError::describe() const {
    switch (kind) {
        case LoadErrorKind::cannot_open:
            return os_error.message();
        case LoadErrorKind::folder:
            return "is a directory";
        case LoadErrorKind::not_regular:
            return "is not a regular file";
        case LoadErrorKind::unreadable:
            return "not a readable record: " + read_error.describe();
        case LoadErrorKind::beyond_limits:
            return "the record's sizes are beyond what can be decoded here";
    }
    return "unknown load failure";
}

RecordLoad load_qib_file(const std::filesystem::path& path, const DecodeLimits& limits,
                         const DecodeVariant& variant, std::size_t read_buffer_bytes, FileAccess access) {
    const bool regular_only = access == FileAccess::regular_only;
    std::error_code error;
    FileHandle file =
        regular_only ? open_regular_file_for_reading(path, error) : open_file_for_reading(path, error);
    if (!file) {
        if (error == std::errc::is_a_directory) return failure(LoadErrorKind::folder);
        if (regular_only && error == std::errc::not_supported) return failure(LoadErrorKind::not_regular);
        LoadError cannot_open = failure(LoadErrorKind::cannot_open);
        cannot_open.os_error = error;
        return cannot_open;
    }
    // A short file is read through a buffer of its own size: a large buffer
    // is memory the system must map and unmap for nothing.
    std::size_t buffer_bytes = read_buffer_bytes;
    std::error_code length_error;
    const std::optional<std::uint64_t> length = opened_file_length(file.get(), length_error);
    if (length && *length > 0 && *length < buffer_bytes) buffer_bytes = static_cast<std::size_t>(*length);
    if (regular_only && !length) {
        LoadError cannot_open = failure(LoadErrorKind::cannot_open);
        cannot_open.os_error = length_error;
        return cannot_open;
    }
    BufferedSource source(file.get(), buffer_bytes, regular_only ? length : std::nullopt);
    std::optional<PayloadExtent> payload_in_file;
    ReadResult<QibFile> read =
        deserialize_qib_file_leaving_payload(source, read_buffer_bytes, payload_in_file);
    if (const ReadError* read_failure = std::get_if<ReadError>(&read)) {
        LoadError unreadable = failure(LoadErrorKind::unreadable);
        unreadable.read_error = *read_failure;
        return unreadable;
    }
    LoadedRecord loaded{std::move(std::get<QibFile>(read)), {}, nullptr, payload_in_file, read_buffer_bytes};
    const std::uint64_t payload_bytes = payload_in_file ? payload_in_file->size : loaded.record.data.size();
    std::optional<DecodeLayout> layout = check_record(loaded.record, payload_bytes, limits, variant);
    if (!layout) return failure(LoadErrorKind::beyond_limits);
    loaded.layout = *layout;
    if (payload_in_file) loaded.file = std::move(file);
    return loaded;
}

PayloadReader LoadedRecord::payload() const {
    if (payload_in_file) return PayloadReader(file.get(), *payload_in_file, read_buffer_bytes);
    return PayloadReader(record.data);
}

}  // namespace qib
