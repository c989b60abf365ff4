/*
 * Opens a record for decoding. An input path that does not exist is reported as not_found before
 * anything prints. Otherwise the banner shows, the record loads, its title and artist print, and
 * the start of the stream is unpacked before the caller streams the rest.
 */
#include "codec/decode_start.h"

#include <filesystem>
#include <optional>
#include <utility>

#include "codec/abnormal_end.h"
#include "codec/console.h"
#include "platform/paths.h"

namespace qib {

namespace {

void print_tag(const char* label, const std::optional<std::string>& value) {
    out(label);
    // A missing tag prints as "?".
    out(value ? printable_text(*value) : "?");
    out("\n");
}

}  // namespace

// `stream` is built from members of `loaded`, so `loaded` must be declared before it, since
// members initialize in declaration order.
StartedDecode::StartedDecode(LoadedRecord record)
    : loaded(std::move(record)), stream(loaded.record, loaded.layout, loaded.payload()) {}

Result<std::unique_ptr<StartedDecode>> start_decode(const std::string& input_path, const char* command_line) {
    const std::filesystem::path path = path_from_utf8(input_path);
    std::error_code ec;
    std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) return fail(ErrorKind::not_found, "no file " + input_path);
    print_banner();
    out(command_line);

    Result<LoadedRecord> load = load_qib_file(path, machine_decode_limits());
    if (!load) {
        const ErrorKind kind = load.error().kind;
        // These kinds mean a path that passed the existence check still cannot be opened, which
        // ends abnormally instead of being returned.
        if (kind == ErrorKind::not_found || kind == ErrorKind::folder || kind == ErrorKind::cannot_open) {
            abnormal_end("cannot open " + path_to_utf8(path) + ": " + load.error().detail);
        }
        return fail(std::move(load).error());
    }
    auto started = std::make_unique<StartedDecode>(std::move(*load));
    print_tag("  Title:  ", started->loaded.record.meta.title);
    print_tag("  Artist: ", started->loaded.record.meta.artist);

    // The payload's start is unpacked (for a short payload, all of it) and
    // checked.
    out(" ➔ Buffering...");
    flush_out();
    if (Result<void> unpacked = started->stream.start(); !unpacked) return fail(std::move(unpacked).error());
    out(" OK\n");
    return started;
}

}  // namespace qib
