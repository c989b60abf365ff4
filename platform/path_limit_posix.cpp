/*
 * Answers the path and name limits from POSIX constants and pathconf.
 */
#include "platform/path_limit.h"

#include <unistd.h>

#include <climits>

namespace qib {

std::size_t longest_path_utf8_bytes() { return PATH_MAX - 1; }

std::size_t longest_name_units(const std::filesystem::path& folder) {
    const long limit = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    // pathconf returns -1 on failure or when there is no limit; NAME_MAX then applies.
    return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

}  // namespace qib
