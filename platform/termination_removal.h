// Temporary files that an ending signal must not leave behind. SIGINT,
// SIGTERM, SIGHUP and SIGQUIT (Ctrl+\ on a console) normally end the process
// on the spot: no destructor runs, and a half-written temporary file would
// stay beside its target for good. While a file is registered here, such a
// signal first removes it and then ends the process as the signal would have
// (its default action).
#pragma once

#include <cstdio>
#include <filesystem>

#include "base/result.h"

namespace qib {

// Creates a new file at `path` for binary writing (never an existing one:
// already_exists when the name is taken) and registers it for removal. `registration` receives what to hand to
// `stop_removal_on_termination`, -1 when nothing was registered. The
// handlers are installed only over a signal's default action: an ignored
// signal or one the program handles itself (Ctrl+C during playback) does
// not end the process, so nothing is left to clean up. Thread-safe.
Result<std::FILE*> create_file_removed_on_termination(const std::filesystem::path& path, int& registration);

// The file has been renamed into place or removed: a signal no longer
// touches its name. Harmless with -1. Thread-safe.
void stop_removal_on_termination(int registration);

}  // namespace qib
