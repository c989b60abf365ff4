#include "platform/path_limit.h"

#include <climits>

namespace qib {

std::size_t longest_path_utf8_bytes() { return PATH_MAX - 1; }

}  // namespace qib
