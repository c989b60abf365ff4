// Starting the player's background threads (loaders and scans): detached,
// unnamed, never waited for. The player cannot run without them, so a thread
// that cannot be started ends the process with a diagnostic and status 101.
#pragma once

#include <system_error>
#include <thread>
#include <utility>

namespace qib {

[[noreturn]] void end_for_unstartable_thread(const char* what, const std::system_error& error);

template <typename Function, typename... Args>
void start_background_thread(const char* what, Function&& function, Args&&... args) {
    try {
        std::thread(std::forward<Function>(function), std::forward<Args>(args)...).detach();
    } catch (const std::system_error& error) {
        end_for_unstartable_thread(what, error);
    }
}

}  // namespace qib
