#include "player/engine/background_thread.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/program_guard.h"

namespace qib {

// Writes a diagnostic naming the thread that failed to start and its system error, then exits at
// once with kAbnormalExitStatus.
void end_for_unstartable_thread(const char* what, const std::system_error& error) {
    const std::string message = std::string("cannot start a ") + what + " thread: " + error.what();
    write_diagnostic("qib_player", message.c_str());
    std::_Exit(kAbnormalExitStatus);
}

}  // namespace qib
