/*
 * Maps a system error code to an Error: three std::errc conditions get their own kinds, any other
 * code takes the caller's fallback, and the message always comes from the code.
 */
#include "platform/file_error.h"

namespace qib {

Error file_error(std::error_code code, ErrorKind otherwise) {
    ErrorKind kind = otherwise;
    // Compared as portable conditions, so errno and Windows codes both match.
    if (code == std::errc::no_such_file_or_directory) {
        kind = ErrorKind::not_found;
    } else if (code == std::errc::is_a_directory) {
        kind = ErrorKind::folder;
    } else if (code == std::errc::file_exists) {
        kind = ErrorKind::already_exists;
    }
    return Error{kind, code.message()};
}

}  // namespace qib
