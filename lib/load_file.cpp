/*
 * Opens the file, reads its record through a buffer and checks it with `check_record` for `limits`
 * and `variant`. The open is either restricted to regular files or accepts any file. When the
 * record reader leaves a payload longer than `read_buffer_bytes` in the file, the open handle
 * moves into the result. `LoadedRecord::payload` then reads that payload from the file, or from
 * `record.data` when it was read into memory.
 */
#include "lib/load_file.h"

#include <utility>

#include "lib/byte_io.h"
#include "platform/input_file.h"

namespace qib {

Result<LoadedRecord> load_qib_file(const std::filesystem::path& path, const DecodeLimits& limits,
                                   const DecodeVariant& variant, std::size_t read_buffer_bytes, FileAccess access) {
    const bool regular_only = access == FileAccess::regular_only;
    Result<FileHandle> file = regular_only ? open_regular_file_for_reading(path) : open_file_for_reading(path);
    if (!file) {
        Error error = std::move(file).error();
        // Only the folder failure gets its detail replaced here; every other open failure passes
        // through unchanged.
        if (error.kind == ErrorKind::folder) error.detail = "is a directory";
        return fail(std::move(error));
    }
    // A short file is read through a buffer of its own size: a large buffer
    // is memory the system must map and unmap for nothing.
    std::size_t buffer_bytes = read_buffer_bytes;
    const Result<std::uint64_t> length = opened_file_length(file->get());
    // A 300-byte file with the 1 MiB default is read through a 300-byte buffer. A length of zero
    // or an unknown length, as for a pipe, keeps the requested size.
    if (length && *length > 0 && *length < buffer_bytes) buffer_bytes = static_cast<std::size_t>(*length);
    // In regular-only mode the source is bounded by the length at opening, so that length is
    // required and failing to get it fails the load.
    if (regular_only && !length) return fail(length.error());
    BufferedSource source(file->get(), buffer_bytes, regular_only ? std::optional(*length) : std::nullopt);
    std::optional<PayloadExtent> payload_in_file;
    // The threshold is the requested `read_buffer_bytes`, not the shrunken `buffer_bytes`, so a
    // short file still has its payload read into memory.
    Result<QibFile> read = deserialize_qib_file_leaving_payload(source, read_buffer_bytes, payload_in_file);
    if (!read) return fail(std::move(read).error());
    LoadedRecord loaded{std::move(*read), {}, nullptr, payload_in_file, read_buffer_bytes};
    const std::uint64_t payload_bytes = payload_in_file ? payload_in_file->size : loaded.record.data.size();
    Result<DecodeLayout> layout = check_record(loaded.record, payload_bytes, limits, variant);
    if (!layout) return fail(std::move(layout).error());
    loaded.layout = *layout;
    // The handle is kept only when the payload lies in the file.
    if (payload_in_file) loaded.file = std::move(*file);
    return loaded;
}

PayloadReader LoadedRecord::payload() const {
    // The reader borrows the handle, so this record must outlive it.
    if (payload_in_file) return PayloadReader(file.get(), *payload_in_file, read_buffer_bytes);
    return PayloadReader(record.data);
}

}  // namespace qib
