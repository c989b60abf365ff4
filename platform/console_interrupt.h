// Console interrupts (Ctrl+C) turned into a flag the program polls, instead
// of the process being ended.
#pragma once

#include <atomic>
#include <memory>

namespace qib {

// From now on each console interrupt stores false into `*flag` (a
// sequentially consistent store) and does nothing else. The handler stays
// installed for the rest of the process and keeps `flag` alive; a later call
// replaces the flag. Returns false when the handler could not be installed
// (interrupts then end the process as before). Call from one thread only.
bool clear_flag_on_console_interrupt(std::shared_ptr<std::atomic<bool>> flag);

}  // namespace qib
