#include "platform/console_interrupt.h"

#include <signal.h>

#include <utility>
#include <vector>

namespace qib {

namespace {

// A signal handler may only touch lock-free atomics.
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<std::atomic<bool>*>::is_always_lock_free);

std::atomic<std::atomic<bool>*> g_flag{nullptr};

void on_sigint(int) {
    if (std::atomic<bool>* flag = g_flag.load()) flag->store(false);
}

}  // namespace

bool clear_flag_on_console_interrupt(std::shared_ptr<std::atomic<bool>> flag) {
    // Every flag handed in lives as long as the process: a handler that
    // fetched an earlier one may still be storing into it, and an interrupt
    // may arrive while the process is ending, so the list is never destroyed.
    static auto& kept = *new std::vector<std::shared_ptr<std::atomic<bool>>>;
    kept.push_back(flag);
    g_flag.store(flag.get());

    struct sigaction action {};
    action.sa_handler = on_sigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGINT, &action, nullptr) == 0;
}

}  // namespace qib
