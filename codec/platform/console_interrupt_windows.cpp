#include "platform/console_interrupt.h"

#include <windows.h>

#include <utility>

namespace qib {

namespace {

std::shared_ptr<std::atomic<bool>> g_kept_flag;  // keeps the flag alive
std::atomic<std::atomic<bool>*> g_flag{nullptr};

// Runs on a thread of its own that Windows starts for each console event.
BOOL WINAPI on_console_control(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    if (std::atomic<bool>* flag = g_flag.load()) flag->store(false);
    return TRUE;  // handled: the process goes on
}

}  // namespace

bool clear_flag_on_console_interrupt(std::shared_ptr<std::atomic<bool>> flag) {
    std::atomic<bool>* raw = flag.get();
    static std::shared_ptr<std::atomic<bool>> previous;
    previous = std::exchange(g_kept_flag, std::move(flag));
    g_flag.store(raw);

    static bool installed = false;
    if (!installed) installed = SetConsoleCtrlHandler(on_console_control, TRUE) != 0;
    return installed;
}

}  // namespace qib
