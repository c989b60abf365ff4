#include "platform/console_interrupt.h"

#include <signal.h>

#include <utility>

namespace qib {

namespace {

// A signal handler may only touch lock-free atomics.
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);

std::shared_ptr<std::atomic<bool>> g_kept_flag;  // keeps the flag alive
std::atomic<std::atomic<bool>*> g_flag{nullptr};

void on_sigint(int) {
    if (std::atomic<bool>* flag = g_flag.load()) flag->store(false);
}

}  // namespace

bool clear_flag_on_console_interrupt(std::shared_ptr<std::atomic<bool>> flag) {
    // The previous flag stays alive (a handler may still be reading it).
    std::atomic<bool>* raw = flag.get();
    static std::shared_ptr<std::atomic<bool>> previous;
    previous = std::exchange(g_kept_flag, std::move(flag));
    g_flag.store(raw);

    struct sigaction action {};
    action.sa_handler = on_sigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGINT, &action, nullptr) == 0;
}

}  // namespace qib
