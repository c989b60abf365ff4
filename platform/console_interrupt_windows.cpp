#include "platform/console_interrupt.h"

#include <windows.h>

#include <utility>
#include <vector>

namespace qib {

namespace {

std::atomic<std::atomic<bool>*> g_flag{nullptr};

// Windows runs this on a thread of its own for each console event.
BOOL WINAPI on_console_control(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    if (std::atomic<bool>* flag = g_flag.load()) flag->store(false);
    return TRUE;  // handled: the process goes on
}

}  // namespace

bool clear_flag_on_console_interrupt(std::shared_ptr<std::atomic<bool>> flag) {
    // Every flag handed in lives as long as the process: a handler that
    // fetched an earlier one may still be storing into it, and an interrupt
    // may arrive while the process is ending, so the list is never destroyed.
    static auto& kept = *new std::vector<std::shared_ptr<std::atomic<bool>>>;
    kept.push_back(flag);
    g_flag.store(flag.get());

    static const bool installed = SetConsoleCtrlHandler(on_console_control, TRUE) != 0;
    return installed;
}

}  // namespace qib
