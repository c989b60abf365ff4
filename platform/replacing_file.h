// A file written under a temporary name beside its target and moved over the
// target only once complete, so a failed or abandoned write never leaves a
// partial file under the target's name nor touches an earlier one. The
// temporary file is removed also when SIGINT, SIGTERM, SIGHUP or SIGQUIT ends
// the process, and it replaces an existing target with that target's mode.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>

#include "base/result.h"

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

    // Creates `temporary_path(target, N, <the folder's longest name>)` with
    // the first N not taken: in the target's folder, so that the commit is
    // one rename. A symbolic link as target is followed (the file it names is
    // replaced); a target that exists but is no regular file (a device such
    // as /dev/null) is opened and written directly, or refused (not_regular),
    // as `special` says.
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

// The temporary name of `target` at attempt `attempt`: "<target>.partN".
// Where that is longer than `longest` units (the folder's longest name, in
// std::filesystem::path::value_type), the target's name is cut short before
// ".partN" on a character's boundary (UTF-8 on POSIX, UTF-16 on Windows), so
// that a target whose name is at the limit can still be written. A target
// name that is itself too long is kept whole, for the system to refuse.
std::filesystem::path temporary_path(const std::filesystem::path& target, int attempt, std::size_t longest);

}  // namespace qib
