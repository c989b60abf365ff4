/*
 * Ignores SIGPIPE, so writing to a closed pipe returns an error.
 */
#include "platform/console_setup.h"

#include <csignal>

namespace qib {

void prepare_platform_console() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace qib
