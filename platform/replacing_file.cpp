/*
 * Names a target's temporary sibling and runs a ReplacingFile from create to commit or
 * destruction. create makes the first free .partN name exclusively and registers it for removal on
 * a signal. commit flushes, closes and renames it over the target, and the destructor removes what
 * was not committed. An empty temporary_ marks a target written in place, with nothing to rename
 * or remove.
 */
#include "platform/replacing_file.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/new_file.h"
#include "platform/path_limit.h"
#include "platform/paths.h"
#include "platform/termination_removal.h"

namespace qib {

namespace {

Unexpected<Error> failure(ErrorKind kind, const std::string& what, const std::filesystem::path& path,
                          const std::string& why) {
    return fail(kind, what + " " + path_to_utf8(path) + ": " + why);
}

Unexpected<Error> create_failure(const std::filesystem::path& path, const Error& why) {
    return failure(why.kind, "cannot create", path, why.detail);
}

// A UTF-8 continuation byte, or the second unit of a UTF-16 surrogate pair:
// a name cut before it would end inside a character.
template <typename Unit>
bool continues_a_character(Unit unit) {
    if constexpr (sizeof(Unit) == 1) {
        return (static_cast<unsigned char>(unit) & 0xC0) == 0x80;
    } else {
        return unit >= 0xDC00 && unit <= 0xDFFF;
    }
}

}  // namespace

std::filesystem::path temporary_path(const std::filesystem::path& target, int attempt, std::size_t longest) {
    std::filesystem::path::string_type name = target.filename().native();
    const std::filesystem::path::string_type suffix = std::filesystem::path(".part" + std::to_string(attempt)).native();
    if (name.size() <= longest && name.size() + suffix.size() > longest) {
        // Example with longest 255: a 253-unit name plus .part0 (6 units) makes 259, so kept is
        // 249 and the temporary name has 255 units. When longest does not exceed the suffix, kept
        // is 0 and only the suffix stays.
        std::size_t kept = longest > suffix.size() ? longest - suffix.size() : 0;
        while (kept > 0 && continues_a_character(name[kept])) --kept;
        // name[kept] is the first unit cut off; while it continues a character, the cut moves back
        // so the kept part ends on a whole character.
        name.resize(kept);
    }
    std::filesystem::path temporary = target;
    temporary.replace_filename(name + suffix);
    return temporary;
}

ReplacingFile::~ReplacingFile() {
    if (file_ != nullptr) std::fclose(file_);
    if (!temporary_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
    }
    // Dropped after the removal, so a signal arriving meanwhile still unlinks the file; after a
    // commit or a direct write, removal_ is -1.
    stop_removal_on_termination(removal_);
}

Result<void> ReplacingFile::create(const std::filesystem::path& target, SpecialTarget special) {
    std::error_code error;
    target_ = target;
    const std::filesystem::file_status status = std::filesystem::status(target_, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        if (special == SpecialTarget::refuse) {
            return failure(ErrorKind::not_regular, "cannot create", target, "not a regular file");
        }
        // Renaming over a device or a pipe would replace it, not write to it.
        Result<std::FILE*> opened = open_file_for_writing(target_);
        if (!opened) return create_failure(target, opened.error());
        file_ = *opened;
        return {};
    }
    if (std::filesystem::is_symlink(target_, error)) {
        std::filesystem::path resolved = std::filesystem::weakly_canonical(target_, error);
        // The rename then replaces the file the link names; if resolving fails, the link itself is
        // replaced.
        if (!error) target_ = resolved;
    }
    Error last{ErrorKind::cannot_create, "no free temporary name"};
    const std::size_t longest = longest_name_units(target_.parent_path());
    // Only already_exists moves on to the next name; any other failure, such as a missing folder,
    // ends the loop at once.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::filesystem::path candidate = temporary_path(target_, attempt, longest);
        // Never reuse a file that already exists: it may be another run's.
        Result<std::FILE*> created = create_file_removed_on_termination(candidate, removal_);
        if (created) {
            file_ = *created;
            temporary_ = candidate;
            if (std::filesystem::is_regular_file(status)) {
                // The replacement keeps the mode of the file it replaces (a
                // private recording stays private). Set before any byte is
                // written; a file system without modes refuses harmlessly.
                std::error_code ignored;
                std::filesystem::permissions(temporary_, status.permissions(),
                                             std::filesystem::perm_options::replace, ignored);
            }
            return {};
        }
        last = std::move(created).error();
        if (last.kind != ErrorKind::already_exists) break;
    }
    return create_failure(target, last);
}

Result<void> ReplacingFile::commit() {
    // file_ is cleared before the stream is closed, so the destructor never closes it again, even
    // when commit fails.
    std::FILE* file = file_;
    file_ = nullptr;
    errno = 0;
    const bool flushed = std::fflush(file) == 0 && std::ferror(file) == 0;
    // errno is zeroed before the flush and saved after it, so the reason given is the flush's own;
    // when only fclose fails, its errno is used.
    const int flush_errno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!flushed || !closed) {
        return failure(ErrorKind::write_failed, "cannot write", target_, std::strerror(flushed ? errno : flush_errno));
    }
    if (temporary_.empty()) return {};
    std::error_code error;
    std::filesystem::rename(temporary_, target_, error);
    // temporary_ stays set on failure, so the destructor removes the finished temporary and the
    // target keeps its earlier content.
    if (error) return failure(ErrorKind::write_failed, "cannot replace", target_, error.message());
    temporary_.clear();
    stop_removal_on_termination(removal_);
    removal_ = -1;
    return {};
}

}  // namespace qib
