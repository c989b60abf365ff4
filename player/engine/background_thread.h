// The player's background threads (loaders and scans), each owned by the
// object that starts it: a std::jthread whose stop token tells the work to
// end early, joined when its owner lets go of it. The player cannot run
// without them, so a thread that cannot be started ends the process with a
// diagnostic and status 101.
#pragma once

#include <system_error>
#include <thread>
#include <utility>

namespace qib {

[[noreturn]] void end_for_unstartable_thread(const char* what, const std::system_error& error);

// Starts `function(stop_token, args...)` on a new thread.
template <typename Function, typename... Args>
std::jthread start_background_thread(const char* what, Function&& function, Args&&... args) {
    try {
        return std::jthread(std::forward<Function>(function), std::forward<Args>(args)...);
    } catch (const std::system_error& error) {
        end_for_unstartable_thread(what, error);
    }
}

}  // namespace qib
