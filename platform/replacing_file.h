// A file written under a temporary name beside its target and moved over the
// target only once complete, so a failed or abandoned write never leaves a
// partial file under the target's name nor touches an earlier one. The
// temporary file is removed also when SIGINT, SIGTERM or SIGHUP ends the
// process, and it replaces an existing target with that target's mode.
#pragma once

#include <cstdio>
#include <filesystem>

#include "platform/result.h"

namespace qib {

// What `create` does with a target that exists but is no regular file once
// symbolic links are followed (a device, a FIFO, a folder).
enum class SpecialTarget {
    write_directly,  // open it and write to it, as `qib_codec decode x.qib /dev/stdout` needs
    refuse,          // fail without opening it: opening a FIFO for writing waits for a reader
};

// Not thread-safe. Every failure's detail is a whole line for a diagnostic:
// "cannot create <target>: <why>".
class ReplacingFile {
public:
    ReplacingFile() = default;
    // Closes the file and removes the temporary one unless committed.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates "<target>.partN" with the first N not taken. A symbolic link as
    // target is followed (the file it names is replaced); a target that
    // exists but is no regular file (a device such as /dev/null) is opened
    // and written directly, or refused (not_regular), as `special` says.
    // Fails as creating a file does (not_found for a missing folder,
    // cannot_create, ...).
    Result<void> create(const std::filesystem::path& target,
                        SpecialTarget special = SpecialTarget::write_directly);
    std::FILE* file() const { return file_; }
    // Flushes and closes the file, then moves it over the target; fails with
    // write_failed.
    Result<void> commit();

private:
    std::FILE* file_ = nullptr;
    std::filesystem::path target_;
    std::filesystem::path temporary_;  // empty when writing the target directly
    int removal_ = -1;                 // the temporary file's registration for removal on a signal
};

}  // namespace qib
