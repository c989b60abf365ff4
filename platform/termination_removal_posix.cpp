#include "platform/termination_removal.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <string>

#include "platform/new_file.h"
#include "base/thread_annotations.h"

namespace qib {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// A signal handler may only read lock-free atomics. Each slot holds a path
// while its file is registered, null otherwise.
static_assert(std::atomic<const char*>::is_always_lock_free);
constexpr int kSlots = 16;
std::atomic<const char*> g_registered[kSlots];

void remove_then_end(int signal_number) {
    const int saved_errno = errno;
    for (auto& slot : g_registered) {
        if (const char* path = slot.load()) unlink(path);
    }
    // The signal stays blocked while its handler runs, so the one raised
    // here arrives as soon as the handler returns, with the default action.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    raise(signal_number);
    errno = saved_errno;
}

sigset_t ending_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kEndingSignals) sigaddset(&set, s);
    return set;
}

// Held while a file is registered: the handlers installed, a free slot
// chosen and its path kept.
Mutex g_mutex;

void install_handlers() REQUIRES(g_mutex) {
    for (int s : kEndingSignals) {
        struct sigaction current {};
        if (sigaction(s, nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = remove_then_end;
        action.sa_mask = ending_signals();
        action.sa_flags = SA_RESTART;
        sigaction(s, &action, nullptr);
    }
}

// The registered paths. A handler on another thread may still be reading a
// path after its slot was cleared, so the texts live as long as the process
// and the list is never destroyed. One short text per file written.
std::deque<std::string>& kept_paths() REQUIRES(g_mutex) {
    static auto& kept = *new std::deque<std::string>;
    return kept;
}

}  // namespace

Result<std::FILE*> create_file_removed_on_termination(const std::filesystem::path& path, int& registration) {
    registration = -1;
    MutexLock lock(g_mutex);
    install_handlers();
    int free_slot = -1;
    for (int i = 0; i < kSlots && free_slot < 0; ++i) {
        if (g_registered[i].load() == nullptr) free_slot = i;
    }
    // No signal on this thread between creating the file and registering it.
    const sigset_t blocked = ending_signals();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    Result<std::FILE*> file = create_new_file(path);
    if (file && free_slot >= 0) {
        g_registered[free_slot].store(kept_paths().emplace_back(path.native()).c_str());
        registration = free_slot;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return file;
}

void stop_removal_on_termination(int registration) {
    if (registration < 0 || registration >= kSlots) return;
    g_registered[registration].store(nullptr);
}

}  // namespace qib
