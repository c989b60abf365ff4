// The stages that `decode` and `play` share, from the input path to a
// decode stream whose start has been unpacked: existence check, banner, the
// command's own line, loading the record, its tags and " ➔ Buffering... OK".
#pragma once

#include <memory>
#include <string>

#include "lib/decoder.h"
#include "lib/load_file.h"

namespace qib {

// A loaded record with its stream. The stream refers to the record, so the
// pair stays where it was built.
struct StartedDecode {
    explicit StartedDecode(LoadedRecord record);
    StartedDecode(const StartedDecode&) = delete;
    StartedDecode& operator=(const StartedDecode&) = delete;

    LoadedRecord loaded;
    DecodeStream stream;
};

// Runs the shared stages, printing `command_line` (e.g. "📂 DECODING...\n")
// after the banner. Fails with not_found when the path names nothing (before
// the banner), or as loading or starting the stream does; an input that
// cannot be opened ends abnormally.
Result<std::unique_ptr<StartedDecode>> start_decode(const std::string& input_path, const char* command_line);

}  // namespace qib
