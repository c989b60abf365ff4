#include "platform/termination_removal.h"

#include "platform/new_file.h"

namespace qib {

// Windows ends a console process on Ctrl+C or a closed window through its
// own handler thread, and a file that is still open cannot be deleted
// there; the temporary file is created without a registration.
Result<std::FILE*> create_file_removed_on_termination(const std::filesystem::path& path, int& registration) {
    registration = -1;
    return create_new_file(path);
}

void stop_removal_on_termination(int) {}

}  // namespace qib
